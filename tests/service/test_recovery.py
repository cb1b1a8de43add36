"""What the service decides when a receipt's call fails, from the printer's own answers: a close
carried out whose reply was lost is printed; a printer that cannot tell makes the job uncertain
until a person resolves it; a refused close is cancelled and not printed; a printer that is off
keeps its jobs queued, and a full queue refuses with 503. Also the jobs besides receipts."""

import json
import os
import subprocess
import time

import pytest

from harness import SERVICE_BIN, Service, VirtualPrinter, cancelled_receipts, fiscal_receipts


def started_rig(folder, **settings):
    """Two quenda printers; a short back-off and a queue of two, so that the tests run quickly."""
    printers = [VirtualPrinter(folder, "p1", 0), VirtualPrinter(folder, "p2", 0)]
    config = folder / "tarvikd.json"
    config.write_text(json.dumps({"backoff_min_ms": 100, "backoff_max_ms": 500, "queue_limit": 2, **settings}))
    service = Service(folder, printers, ["--config", str(config)])
    service.start()
    yield service, printers
    service.stop()
    for printer in printers:
        printer.stop()


@pytest.fixture
def fast_rig(folder):
    yield from started_rig(folder)


@pytest.fixture
def watched_rig(folder):
    """fast_rig whose idle printers are read every 100 ms: a printer switched off shows at once."""
    yield from started_rig(folder, status_interval_ms=100)


def one_item(tag):
    return {"header": [tag], "items": [{"name": "Chleb", "price": "4.50", "rate": "A"}]}


def when_close_in_flight(service, job_id, action):
    """Carries out action() as soon as the job's close has been announced and not answered."""
    deadline = time.time() + 30
    while time.time() < deadline:
        calls = service.job(job_id)["calls"]
        if calls and calls[-1]["call"] == "FP_CLOSERECEIPT" and calls[-1]["result"] is None:
            action()
            return
        time.sleep(0.005)
    raise AssertionError("the close was never in flight")


def outcome(service, job_id, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        job = service.request("GET", f"/v1/jobs/{job_id}?wait=10")[2]
        if job["state"] in ("printed", "not_printed", "uncertain"):
            return job
    raise AssertionError(f"job {job_id} has no outcome")


def test_lost_close_reply_is_printed_and_an_unknown_answer_is_uncertain(fast_rig):
    service, (p1, p2) = fast_rig
    for printer in (p1, p2):
        printer.fault("delay 25")  # slow answers: a window to lose the close's confirmation in
    lost = service.receipt("p1", "lost", one_item("LOST"))[2]["id"]
    unknown = service.receipt("p2", "unknown", one_item("UNKNOWN"))[2]["id"]

    when_close_in_flight(service, lost, lambda: p1.fault("silent query"))
    # The second printer, once its close went out, answers ENQ with "no receipt held, the last one
    # not closed without error": it cannot tell what became of the receipt.
    when_close_in_flight(service, unknown, lambda: (p2.fault("silent query"), p2.fault("enq-answer 6c")))
    time.sleep(0.5)
    p1.fault("silent off")
    p2.fault("silent off")

    printed = outcome(service, lost)
    assert printed["state"] == "printed", printed
    assert printed["calls"][-1]["call"] == "FP_CLOSERECEIPT" and printed["calls"][-1]["result"] != 0
    assert "closed the receipt without error" in printed["reason"]
    assert len(fiscal_receipts(p1.documents(), "LOST")) == 1

    uncertain = outcome(service, unknown)
    assert uncertain["state"] == "uncertain", uncertain
    p2.fault("clear")
    # Never retried by itself: still uncertain later, still one receipt on the paper.
    time.sleep(1)
    assert service.job(unknown)["state"] == "uncertain"
    assert len(fiscal_receipts(p2.documents(), "UNKNOWN")) == 1
    # The same key and document: the same uncertain job, nothing printed again.
    again = service.receipt("p2", "unknown", one_item("UNKNOWN"))
    assert again[0] == 200 and again[2]["id"] == unknown and again[2]["state"] == "uncertain"

    path = f"/v1/jobs/{unknown}/resolve"
    assert service.request("POST", path, {"outcome": "done"})[0] == 400
    assert service.request("POST", f"/v1/jobs/{lost}/resolve", {"outcome": "printed"})[0] == 409
    status, _, resolved = service.request("POST", path, {"outcome": "printed"})
    assert status == 200 and resolved["state"] == "printed" and "operator" in resolved["resolution"]
    assert service.request("POST", path, {"outcome": "not_printed"})[0] == 409
    assert len(fiscal_receipts(p2.documents(), "UNKNOWN")) == 1


def test_cancel_that_finds_the_close_done_is_printed_once(fast_rig):
    service, (p1, _) = fast_rig
    p1.fault("delay 25")
    job_id = service.receipt("p1", "late", one_item("LATE"))[2]["id"]

    # The close is carried out, its reply lost. The printer is still finishing it while the
    # service asks: ENQ says "receipt held" until the next command (the cancel) comes, which finds
    # nothing held; from then on ENQ tells the truth (the last receipt closed without error).
    when_close_in_flight(service, job_id, lambda: (p1.fault("silent query"), p1.fault("enq-answer 6e until 0$e")))
    time.sleep(0.5)
    p1.fault("silent off")

    job = outcome(service, job_id)
    p1.fault("clear")
    names = [call["call"] for call in job["calls"]]
    assert "FP_CANCELRECEIPT" in names, job  # the scenario happened: a cancel went out after the close
    time.sleep(0.5)
    assert len(fiscal_receipts(p1.documents(), "LATE")) == 1
    assert job["state"] == "printed", job
    assert job["attempts"] == 1 and "before the cancel" in job["reason"]
    assert cancelled_receipts(p1.documents(), "LATE") == []


def test_refused_close_is_cancelled_and_not_printed(fast_rig):
    service, (p1, _) = fast_rig
    # The printer refuses "$e" commands (the close, and the cancel too until the fault is gone).
    p1.fault("error 22 family $e")
    job_id = service.receipt("p1", "refused", one_item("REFUSED"))[2]["id"]
    time.sleep(1.5)
    assert service.job(job_id)["state"] == "printing"  # held on the printer: no decision yet
    p1.fault("error off")
    job = outcome(service, job_id)
    assert job["state"] == "not_printed", job
    assert job["attempts"] == 1  # the printer refused the document's close: not tried again
    assert "cancelled" in job["reason"]
    assert fiscal_receipts(p1.documents(), "REFUSED") == []
    assert len(cancelled_receipts(p1.documents(), "REFUSED")) == 1


def test_printer_off_keeps_jobs_queued_and_a_full_queue_refuses(watched_rig):
    service, (p1, _) = watched_rig
    p1.fault("hangup on")
    # The printer hangs up at its next look at the control file: until the service has seen it not
    # answering, a receipt sent now may still print.
    deadline = time.time() + 30
    while service.request("GET", "/v1/printers/p1")[2]["answering"] is not False:
        assert time.time() < deadline, "the service never saw the printer switched off"
        time.sleep(0.05)
    answers = [service.receipt("p1", f"off{n}", one_item(f"OFF{n}")) for n in range(4)]
    assert [a[0] for a in answers[:2]] == [202, 202]
    refused = [a for a in answers[2:] if a[0] == 503]
    assert refused, [a[0] for a in answers]
    for status, headers, body in refused:
        assert headers.get("Retry-After") and body["error"]["code"] == "queue_full"
    waited = service.receipt("p1", "off0", one_item("OFF0"), wait=1)
    assert waited[0] == 202 and waited[2]["state"] == "queued", waited
    printer = service.request("GET", "/v1/printers/p1")[2]
    assert printer["answering"] is False and printer["queue"] >= 1

    p1.fault("hangup off")  # switched on again
    for status, _, body in answers:
        if status == 202:
            assert outcome(service, body["id"])["state"] == "printed"
    documents = p1.documents()
    for n, (status, _, _) in enumerate(answers):
        assert len(fiscal_receipts(documents, f"OFF{n}")) == (1 if status == 202 else 0)
    # A refused request made no job: the same key is free for the receipt later.
    key = "off3" if answers[3][0] == 503 else "off2"
    later = service.receipt("p1", key, one_item(key.upper()), wait=30)
    assert later[0] == 200 and later[2]["state"] == "printed"


def test_reports_display_drawer_login_and_status_are_jobs(fast_rig):
    service, (p1, _) = fast_rig
    requests = [
        ("display", {"action": "show", "lines": ["Dzień dobry", "Razem 4,50"]}, "FP_SHOWDISPLAY"),
        ("display", {"action": "clock"}, "FP_SHOWCLOCK"),
        ("drawer", None, "FP_OPENDRAWER"),
        ("login", {"number": "12", "name": "Anna"}, "FP_LOGIN"),
        ("status", None, "FP_GETSTATUS"),
        ("reports", {"type": "daily"}, "FP_DOREPORT"),
    ]
    for path, body, function in requests:
        status, _, job = service.request("POST", f"/v1/printers/p1/{path}?wait=30", body, {"Idempotency-Key": path + function})
        assert status == 200 and job["state"] == "done", (path, job)
        if path == "status":
            assert job["result"]["ready"] is True
        else:
            assert job["calls"][-1]["call"] == function and job["calls"][-1]["result"] == 0
    # The daily report went to the paper once; asked again with its key, it is the same job.
    reports = [d for d in p1.documents() if "RAPORT" in d]
    again = service.request("POST", "/v1/printers/p1/reports", {"type": "daily"}, {"Idempotency-Key": "reportsFP_DOREPORT"})
    assert again[0] == 200 and again[2]["state"] == "done"
    assert len([d for d in p1.documents() if "RAPORT" in d]) == len(reports) == 1
    listed = service.request("GET", "/v1/printers/p1/jobs?limit=3")[2]["jobs"]
    assert [j["kind"] for j in listed] == ["report", "status", "login"]


def test_one_device_under_two_ids_is_refused_at_start(folder):
    printer = VirtualPrinter(folder, "p1", 0)
    try:
        alias = folder / "alias"
        os.symlink(printer.link, alias)
        for second in (alias, os.path.realpath(printer.link)):
            run = subprocess.run([str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(folder / "state"),
                                  "--printer", f"a=quenda:{printer.link}", "--printer", f"b=marbel:{second}"],
                                 capture_output=True, timeout=10)
            message = run.stderr.decode()
            assert run.returncode != 0 and b"listening" not in run.stdout, message
            assert '"a"' in message and '"b"' in message and "same device" in message, message
        run = subprocess.run([str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(folder / "state"),
                              "--printer", "a=quenda:tcp://127.0.0.1:9100", "--printer", "b=quenda:tcp://127.0.0.1:09100"],
                             capture_output=True, timeout=10)
        assert run.returncode != 0 and "same device" in run.stderr.decode()
    finally:
        printer.stop()
