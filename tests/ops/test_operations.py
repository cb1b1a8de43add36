"""Operations: /metrics agrees with the jobs the API reports, the service tells a systemd-style
notify socket it is ready, sends the watchdog's heartbeat and says it stops, its own log lines carry
journald's priority, and the unit, the user and the configuration install and check."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from harness import SERVICE_BIN, SOURCE

LINE = re.compile(r'^([a-z_]+)(\{[^}]*\})? (-?[0-9.e+]+|\+Inf|NaN)$')


def metrics(service):
    status, _, body = service.request("GET", "/metrics")
    assert status == 200
    text = body.decode() if isinstance(body, bytes) else str(body)
    values = {}
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        match = LINE.match(line)
        assert match, f"not in the text format: {line!r}"
        values[match.group(1) + (match.group(2) or "")] = float(match.group(3))
    return values


def until(condition, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def receipt(tag, price="1.00"):
    return {"header": [tag], "items": [{"name": "Bułka", "price": price, "rate": "A"}]}


def test_metrics_count_what_the_jobs_say(start, printers):
    service = start()
    jobs = [service.receipt("p1", "m1", receipt("M1"), wait=30)[2], service.receipt("p1", "m2", receipt("M2"), wait=30)[2],
            service.receipt("p2", "m3", receipt("M3"), wait=30)[2]]
    printers[1].fault("error 3 next 1")  # the next command is refused: the sale line, or the opening
    jobs.append(service.receipt("p2", "m4", receipt("M4"), wait=30)[2])
    outcomes = {}
    for job in jobs:
        outcomes[(job["printer"], job["state"])] = outcomes.get((job["printer"], job["state"]), 0) + 1
    assert outcomes[("p1", "printed")] == 2
    assert ("p2", "not_printed") in outcomes

    def counted():
        values = metrics(service)
        wanted = {f'tarvikd_receipts_total{{printer="{p}",outcome="{s}"}}': n for (p, s), n in outcomes.items()}
        return values if all(values.get(k) == v for k, v in wanted.items()) else None

    values = until(counted)
    assert values, metrics(service)
    # Every call the jobs made, by result code, and each answered call in the latency histogram.
    calls = {}
    for job in jobs:
        for call in job["calls"]:
            key = f'tarvikd_calls_total{{printer="{job["printer"]}",call="{call["call"]}",result="{call["result"]}"}}'
            calls[key] = calls.get(key, 0) + 1
    for key, count in calls.items():
        assert values.get(key) == count, key
    for printer in ("p1", "p2"):
        answered = sum(len(j["calls"]) for j in jobs if j["printer"] == printer)
        assert values[f'tarvikd_call_duration_seconds_count{{printer="{printer}"}}'] == answered
        assert values[f'tarvikd_call_duration_seconds_bucket{{printer="{printer}",le="+Inf"}}'] == answered
        assert values[f'tarvikd_queue_depth{{printer="{printer}"}}'] == 0
    assert values['tarvikd_job_duration_seconds_count{printer="p1",kind="receipt"}'] == 2
    assert values['tarvikd_journal_jobs{state="printed"}'] == 3


def notify_socket(folder):
    path = str(folder / "notify")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    sock.settimeout(10)
    return sock, path


def test_ready_heartbeat_and_stopping_reach_the_service_manager(tmp_path, printers):
    sock, path = notify_socket(tmp_path)
    env = dict(os.environ, NOTIFY_SOCKET=path, WATCHDOG_USEC="200000", JOURNAL_STREAM="8:1234")
    process = subprocess.Popen([str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(tmp_path / "state"),
                                "--printer", f"p1=0:{printers[0].link}"],
                               env=env, stdout=subprocess.DEVNULL, stderr=open(tmp_path / "stderr", "wb"))
    try:
        messages = []
        deadline = time.time() + 10
        while time.time() < deadline and sum("WATCHDOG=1" in m for m in messages) < 3:
            messages.append(sock.recv(4096).decode())
        assert "READY=1" in messages[0]
        assert sum("WATCHDOG=1" in m for m in messages) >= 3
        process.send_signal(signal.SIGTERM)
        assert process.wait(30) == 0
        rest = []
        sock.settimeout(1)
        try:
            while True:
                rest.append(sock.recv(4096).decode())
        except socket.timeout:
            pass
        assert any("STOPPING=1" in m for m in rest)
    finally:
        if process.poll() is None:
            process.kill()
    # Under journald the service's own lines carry their priority: <5> notice, <6> info.
    log = (tmp_path / "stderr").read_text().splitlines()
    assert any(re.match(r"^<5>tarvikd: made the API token [0-9a-f]{64} in ", line) for line in log)
    assert "<6>tarvikd: ready" in log


def test_the_unit_user_and_configuration_install_and_check(tmp_path):
    destination = tmp_path / "root"
    # A tree configured as a package's build (prefix /usr) with the service's files installed; the
    # files install without building anything.
    tree = tmp_path / "tree"
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tree), "-G", "Ninja", "-DCMAKE_INSTALL_PREFIX=/usr",
                    "-DTARVIKD_INSTALL_SYSTEMD=ON"], check=True, capture_output=True, timeout=300)
    subprocess.run(["cmake", "--install", str(tree), "--component", "tarvikd-systemd"],
                   env=dict(os.environ, DESTDIR=str(destination)), check=True, capture_output=True, timeout=60)
    assert (destination / "etc/tarvik/tarvikd.json").exists()
    unit = destination / "usr/lib/systemd/system/tarvikd.service"
    users = destination / "usr/lib/sysusers.d/tarvik.conf"
    configs = list(destination.rglob("tarvik/tarvikd.json"))
    assert unit.exists() and users.exists() and len(configs) == 1
    text = unit.read_text()
    for setting in ("Type=notify", "WatchdogSec=", "User=tarvik", "SupplementaryGroups=dialout",
                    "StateDirectory=tarvik", "--config /etc/tarvik/tarvikd.json"):
        assert setting in text
    # The default configuration is one the service takes.
    assert json.loads(configs[0].read_text())["listen"].startswith("127.0.0.1:")
    process = subprocess.Popen([str(SERVICE_BIN), "--config", str(configs[0]), "--listen", "127.0.0.1:0",
                                "--state", str(tmp_path / "state")], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert "listening on http://127.0.0.1:" in process.stdout.readline().decode()
    finally:
        process.kill()
        process.wait()
    # The user and its dialout membership, made in a scratch root.
    if shutil.which("systemd-sysusers") is None:
        pytest.skip("systemd-sysusers is not installed")
    scratch = tmp_path / "scratch"
    (scratch / "etc").mkdir(parents=True)
    (scratch / "etc/group").write_text("dialout:x:20:\n")
    (scratch / "etc/passwd").write_text("")
    subprocess.run(["systemd-sysusers", f"--root={scratch}", str(users)], check=True, capture_output=True, timeout=60)
    assert re.search(r"^tarvik:x:\d+:\d+:tarvik print service:/var/lib/tarvik:/usr/sbin/nologin$",
                     (scratch / "etc/passwd").read_text(), re.M)
    assert re.search(r"^dialout:x:20:tarvik$", (scratch / "etc/group").read_text(), re.M)


def test_systemd_finds_nothing_wrong_with_the_unit(tmp_path):
    if shutil.which("systemd-analyze") is None:
        pytest.skip("systemd-analyze is not installed")
    unit = tmp_path / "tarvikd.service"
    # The same unit, pointing at the binary just built.
    unit.write_text((SOURCE / "tarvikd/systemd/tarvikd.service").read_text().replace("/usr/bin/tarvikd", str(SERVICE_BIN)))
    # (--man=no: the unit's manual page comes with the package, not with this tree)
    result = subprocess.run(["systemd-analyze", "verify", "--man=no", str(unit)], capture_output=True, timeout=60,
                            text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "tarvikd.service" not in result.stdout + result.stderr


def test_the_unit_leaves_the_journal_where_the_configuration_puts_it(tmp_path):
    # The unit's own command line, run with the binary just built and a configuration of its own:
    # the journal goes to the configuration's state_dir, not to a folder the command line imposes.
    unit = (SOURCE / "tarvikd/systemd/tarvikd.service").read_text()
    command = re.search(r"^ExecStart=(.*)$", unit, re.M).group(1).split()
    assert command[:3] == ["/usr/bin/tarvikd", "--config", "/etc/tarvik/tarvikd.json"]
    config = tmp_path / "tarvikd.json"
    state = tmp_path / "from-config"
    config.write_text(json.dumps({"listen": "127.0.0.1:0", "state_dir": str(state),
                                  "printers": [{"id": "p1", "model": "quenda", "port": "/dev/null"}]}))
    command = [str(SERVICE_BIN) if word == "/usr/bin/tarvikd" else str(config) if word == "/etc/tarvik/tarvikd.json"
               else word for word in command]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert "listening on http://127.0.0.1:" in process.stdout.readline()
    finally:
        process.terminate()
        _, errors = process.communicate(timeout=60)
    assert f"journal in {state}/journal.sqlite" in errors
    assert (state / "journal.sqlite").exists()
