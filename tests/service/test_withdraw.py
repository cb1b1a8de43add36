"""Jobs withdrawn or expired before anything of them went to the printer: a receipt queued while the
printer is off and cancelled (or past its deadline) never reaches the paper when the printer comes
back; a job on the printer or ended is not withdrawn; a cancel racing with the start is one or the
other, never both; a deadline that passed while the service was down expires the job at the start."""

import json
import random
import time
from datetime import datetime, timedelta, timezone

import pytest

from harness import Service, VirtualPrinter, cancelled_receipts, fiscal_receipts


def receipt(tag, items=1, **extra):
    lines = [{"name": f"Towar {n}", "price": "1.00", "rate": "A"} for n in range(items)]
    return {"header": [tag], "items": lines, **extra}


def in_seconds(seconds):
    at = datetime.now(timezone(timedelta(hours=1))) + timedelta(seconds=seconds)
    return at.isoformat(timespec="seconds")


def started(folder, config=None):
    settings = {"backoff_min_ms": 100, "backoff_max_ms": 400, "status_interval_ms": 0, **(config or {})}
    (folder / "tarvikd.json").write_text(json.dumps(settings))
    printer = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [printer], ["--config", str(folder / "tarvikd.json")])
    service.start()
    return service, printer


@pytest.fixture
def rig(folder):
    service, printer = started(folder)
    yield service, printer
    service.stop()
    printer.stop()


def cancel(service, job_id):
    return service.request("POST", f"/v1/jobs/{job_id}/cancel", b"", {"Content-Length": "0"})


def settled(service, job_id, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        job = service.request("GET", f"/v1/jobs/{job_id}?wait=5")[2]
        if job["state"] not in ("queued", "printing", "running"):
            return job
    raise AssertionError(f"job {job_id} never settled")


def counted(service, line, seconds=10):
    """Whether /metrics shows the line (the figures follow the journal within moments)."""
    deadline = time.time() + seconds
    while True:
        status, _, body = service.request("GET", "/metrics")
        if status == 200 and line in body.decode().splitlines():
            return True
        if time.time() > deadline:
            return False
        time.sleep(0.05)


@pytest.mark.parametrize("how", ["cancelled", "expired"])
def test_a_receipt_withdrawn_while_the_printer_is_off_never_prints(rig, how):
    service, printer = rig
    printer.fault("silent all")
    tag = f"GONE-{how.upper()}"
    document = receipt(tag, print_by=in_seconds(60 if how == "cancelled" else 2))
    status, _, job = service.receipt("p1", "k-gone", document)
    assert status == 202 and job["state"] == "queued" and job["print_by"], job
    time.sleep(0.5)  # the worker asks the silent printer and keeps the job waiting
    if how == "cancelled":
        status, _, ended = cancel(service, job["id"])
        assert status == 200 and ended["state"] == "cancelled" and ended["calls"] == [], ended
    ended = settled(service, job["id"])
    assert ended["state"] == how and ended["calls"] == [], ended
    # Its key answers the job as it ended, and nothing is queued again.
    status, _, again = service.receipt("p1", "k-gone", document)
    assert status == 200 and again["id"] == job["id"] and again["state"] == how, again
    assert counted(service, f'tarvikd_receipts_total{{printer="p1",outcome="{how}"}} 1')
    assert counted(service, f'tarvikd_jobs_total{{printer="p1",kind="receipt",state="{how}"}} 1')

    printer.fault("silent off")
    status, _, after = service.receipt("p1", "k-after", receipt("AFTER"), wait=60)
    assert status == 200 and after["state"] == "printed", after
    documents = printer.documents()
    assert len(fiscal_receipts(documents, "AFTER")) == 1
    assert fiscal_receipts(documents, tag) == [] and cancelled_receipts(documents, tag) == []
    assert service.job(job["id"])["state"] == how
    status, _, refused = cancel(service, job["id"])
    assert status == 409 and refused["error"]["code"] == "not_cancellable", refused


def test_a_job_on_the_printer_or_ended_is_not_withdrawn(rig):
    service, printer = rig
    printer.fault("delay 30")  # slow answers: the receipt is on the printer for a while
    status, _, job = service.receipt("p1", "k-busy", receipt("BUSY", items=8))
    assert status == 202, job
    deadline = time.time() + 30
    while not service.job(job["id"])["calls"]:
        assert time.time() < deadline, "the receipt never started"
        time.sleep(0.01)
    status, headers, refused = cancel(service, job["id"])
    assert status == 409 and refused["error"]["code"] == "not_cancellable", refused
    assert "is printing" in refused["error"]["message"] and headers["Location"] == f"/v1/jobs/{job['id']}"
    assert settled(service, job["id"])["state"] == "printed"
    status, _, refused = cancel(service, job["id"])
    assert status == 409 and "is printed" in refused["error"]["message"], refused
    assert len(fiscal_receipts(printer.documents(), "BUSY")) == 1
    assert cancel(service, "999999")[0] == 404
    # Like a resolve, it needs the token.
    status, _, _ = service.request("POST", f"/v1/jobs/{job['id']}/cancel", b"",
                                   {"Content-Length": "0", "Authorization": "Bearer wrong"})
    assert status == 401


@pytest.mark.parametrize("print_by", ["soon", 1797156000, "2026-12-13T10:00:00", "2026-12-13T10:00:00+25:00", None])
def test_a_deadline_that_is_not_a_time_with_its_offset_is_refused(rig, print_by):
    service, printer = rig
    status, _, body = service.receipt("p1", "k-bad-deadline", receipt("NEVER", print_by=print_by))
    assert status == 400 and body["error"]["field"] == "print_by", body
    status, _, body = service.request("POST", "/v1/printers/p1/drawer", {"print_by": print_by},
                                     {"Content-Type": "application/json"})
    assert status == 400 and body["error"]["field"] == "print_by", body


def test_a_cancel_racing_with_the_start_is_one_or_the_other(rig):
    service, printer = rig
    rng = random.Random(7)
    # A queue the worker works through while the cancels come, each at a moment of its own: some
    # find their job queued, some find it just taken, on the printer or printed.
    printer.fault("delay 10")  # a receipt takes a moment, about as long as a cancel's wait
    jobs = {}
    for n in range(20):
        status, _, job = service.receipt("p1", f"k-race-{n}", receipt(f"RACE-{n}"))
        assert status == 202, job
        jobs[f"RACE-{n}"] = job["id"]
    answers = {}
    for tag, job_id in jobs.items():
        time.sleep(rng.uniform(0, 0.2))
        status, _, answer = cancel(service, job_id)
        assert status in (200, 409), answer
        answers[tag] = status
    documents = printer.documents()
    for tag, job_id in jobs.items():
        state = settled(service, job_id)["state"]
        # Cancelled: never on the paper; refused: it had started, and prints once.
        assert state == ("cancelled" if answers[tag] == 200 else "printed"), (tag, answers[tag], state)
        assert len(fiscal_receipts(printer.documents(), tag)) == (0 if answers[tag] == 200 else 1), tag
        assert cancelled_receipts(documents, tag) == [], tag
    assert set(answers.values()) == {200, 409}, answers  # the queue was met at both ends


def test_a_deadline_passed_while_the_service_was_down_expires_at_the_start(folder):
    service, printer = started(folder, {"default_print_within_s": 2})
    try:
        printer.fault("silent all")
        status, _, job = service.receipt("p1", "k-down", receipt("DOWN"))
        assert status == 202 and job["print_by"], job
        service.kill()
        time.sleep(2.5)
        printer.fault("silent off")
        service.start()
        assert settled(service, job["id"])["state"] == "expired"
        status, _, after = service.receipt("p1", "k-up", receipt("UP"), wait=60)
        assert status == 200 and after["state"] == "printed", after
        assert fiscal_receipts(printer.documents(), "DOWN") == []
    finally:
        service.stop()
        printer.stop()
