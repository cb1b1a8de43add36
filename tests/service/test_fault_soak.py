"""Fault soak: receipts go to two printers while, at random moments, tarvikd is killed with
SIGKILL and started again on the same journal, and the printers go silent, hang up, lose the
replies to commands they carried out, or run out of paper; and the disk of the journal fills up
and empties again (the state folder is a small tmpfs when the test runs as root), now and then
with a kill while it is full. At the end every key is printed exactly once on its printer's paper,
or not printed with nothing of it closed on the paper, or uncertain where the printer could not
tell; none twice, none lost.

TARVIK_SOAK_RECEIPTS (default 40) and TARVIK_SOAK_SEED choose the run; the figures are printed."""

import collections
import json
import os
import random
import threading
import time

import pytest

from harness import Service, VirtualPrinter, fiscal_receipts, receipt_document, total_on_paper
from test_journal_faults import SmallDisk

RECEIPTS = int(os.environ.get("TARVIK_SOAK_RECEIPTS", "40"))
SEED = int(os.environ.get("TARVIK_SOAK_SEED", "20261212"))
# A silent printer costs the driver its read time-outs (seconds each): faults are rarer in the
# short run than the receipts.
FAULT_PAUSE = (1.0, 4.0)


class Soak:
    def __init__(self, folder, disk=None):
        self.disk = disk
        self.rng = random.Random(SEED)
        self.printers = [VirtualPrinter(folder, "p1", 0), VirtualPrinter(folder, "p2", 5)]
        config = folder / "tarvikd.json"
        config.write_text(json.dumps({"backoff_min_ms": 100, "backoff_max_ms": 1000, "status_interval_ms": 0}))
        self.service = Service(folder, self.printers, ["--config", str(config)])
        self.service.start()
        self.lock = threading.Lock()  # held while the service is being restarted
        self.faults = collections.Counter()
        self.done = threading.Event()

    def call(self, method, path, body=None, headers=None):
        """A request that outlives restarts and a full disk: a refused or cut connection, or a job
        the journal could not take (503), is tried again."""
        for _ in range(1200):
            with self.lock:
                port_ok = self.service.alive()
            if port_ok:
                try:
                    answer = self.service.request(method, path, body, headers, timeout=60)
                    if answer[0] != 503:
                        return answer
                except (ConnectionError, OSError):
                    pass
            time.sleep(0.1)
        raise AssertionError(f"{method} {path}: the service did not come back")

    def restart(self, while_full=False):
        with self.lock:
            self.service.kill()
            if while_full:
                # The service does not start on a journal it cannot write: the disk is given back first.
                time.sleep(0.3)
                self.disk.empty()
            # The killed process's exclusive hold on each pseudo-terminal goes.
            for printer in self.printers:
                printer.power_cycle()
            self.service.start()

    def while_printing(self):
        """Waits (a little) for a job in progress, so that the disk fills in the middle of one."""
        deadline = time.time() + 3
        while time.time() < deadline:
            try:
                printers = self.service.request("GET", "/v1/printers", timeout=5)[2]["printers"]
                if any(p["job_in_progress"] for p in printers):
                    return
            except (ConnectionError, OSError, KeyError, TypeError):
                return
            time.sleep(0.01)

    def inject(self):
        while not self.done.wait(self.rng.uniform(*FAULT_PAUSE)):
            kinds = ["kill", "kill", "silent", "lost-replies", "hangup", "paper-out"]
            if self.disk:
                kinds += ["disk-full", "disk-full", "disk-full", "disk-full-kill", "disk-full-kill"]
            kind = self.rng.choice(kinds)
            printer = self.rng.choice(self.printers)
            self.faults[kind] += 1
            if kind == "kill":
                self.restart()
            elif kind == "disk-full":
                self.while_printing()
                self.disk.fill()
                time.sleep(self.rng.uniform(0.3, 2.0))
                self.disk.empty()
            elif kind == "disk-full-kill":
                self.while_printing()
                self.disk.fill()
                time.sleep(self.rng.uniform(0.3, 1.5))
                self.restart(while_full=True)
            elif kind == "silent":
                printer.fault("silent all")
                time.sleep(0.5)
                printer.fault("silent off")
            elif kind == "lost-replies":
                # Commands are carried out, their confirmations never come back.
                printer.fault("silent query")
                time.sleep(0.3)
                printer.fault("silent off")
            elif kind == "hangup":
                printer.fault("hangup on")
                time.sleep(0.5)
                printer.fault("hangup off")
            else:
                printer.fault("paper-out on")
                time.sleep(1.0)
                printer.fault("paper-out off")


@pytest.fixture
def disk(folder):
    """The state folder on a small tmpfs, or None where no file system can be mounted."""
    try:
        small = SmallDisk(folder / "state", size="16m")
    except pytest.skip.Exception as reason:
        print(f"\nfault soak without a full disk: {reason}")
        yield None
        return
    yield small
    small.unmount()


def test_receipts_survive_kills_printer_faults_and_a_full_disk(folder, disk):
    soak = Soak(folder, disk)
    try:
        run_soak(soak, disk)
    finally:
        soak.service.stop()
        for printer in soak.printers:
            printer.stop()


def run_soak(soak, disk):
    injector = threading.Thread(target=soak.inject)
    injector.start()
    submitted = {}
    try:
        for n in range(RECEIPTS):
            printer = soak.printers[n % 2].name
            key = f"S{SEED % 1000:03d}R{n:04d}"
            document, total = receipt_document(key, soak.rng)
            status, _, body = soak.call("POST", f"/v1/printers/{printer}/receipts", document,
                                        {"Idempotency-Key": key})
            assert status in (200, 202), (key, status, body)
            submitted[key] = (printer, total, body["id"], document)
            time.sleep(soak.rng.uniform(0, 0.6))
    finally:
        soak.done.set()
        injector.join()
        if disk:
            disk.empty()
    for printer in soak.printers:
        printer.fault("clear")

    # Every job reaches an outcome once the faults are over.
    deadline = time.time() + 600
    outcome = {}
    for key, (printer, total, job_id, document) in submitted.items():
        while True:
            status, _, job = soak.call("GET", f"/v1/jobs/{job_id}?wait=30")
            if job["state"] in ("printed", "not_printed", "uncertain"):
                break
            assert time.time() < deadline, (key, job)
        outcome[key] = job
        # The same key and document after everything: the same job.
        status, _, again = soak.call("POST", f"/v1/printers/{printer}/receipts", document, {"Idempotency-Key": key})
        assert again["id"] == job_id, key

    paper = {p.name: p.documents() for p in soak.printers}
    states = collections.Counter()
    uncertain = []
    for key, (printer, total, job_id, _) in submitted.items():
        job = outcome[key]
        states[job["state"]] += 1
        closed = fiscal_receipts(paper[printer], key)
        assert len(closed) <= 1, f"{key} printed {len(closed)} times"
        if job["state"] == "printed":
            assert len(closed) == 1, (key, job)
            assert total_on_paper(closed[0]) == total, key
        elif job["state"] == "not_printed":
            assert not closed, (key, job)
        else:
            uncertain.append((key, len(closed), job["reason"]))
    print(f"\nfault soak: {len(submitted)} receipts, seed {SEED}, {soak.service.starts} service starts, "
          f"faults {dict(soak.faults)}, outcomes {dict(states)}")
    for key, count, reason in uncertain:
        print(f"  uncertain {key}: on paper {count} time(s); {reason}")
