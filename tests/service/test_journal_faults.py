"""The journal's own faults: a disk that fills up during a receipt stops the printer's queue until
the journal takes writes again, and nothing is printed twice or lost; a read-only state folder stops
the service at start; a journal deleted or emptied while the service runs, or missing at a start
beside the marker of the one it used, stops printing until an operator decides.

A full disk is real here: the state folder is a small tmpfs mounted for the test (root only), and a
filler file takes its last bytes, so SQLite's own writes fail with "database or disk is full"."""

import errno
import json
import os
import sqlite3
import subprocess
import time

import pytest

from harness import SERVICE_BIN, Service, VirtualPrinter, fiscal_receipts


def one_item(tag):
    return {"header": [tag], "items": [{"name": "Chleb", "price": "4.50", "rate": "A"}]}


class SmallDisk:
    """A tmpfs of a few MiB on the folder; fill() takes every free byte, empty() gives them back."""

    def __init__(self, path, size="8m"):
        self.path = path
        path.mkdir(mode=0o700)
        if os.geteuid() != 0:
            pytest.skip("mounting a small file system for the state folder needs root")
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", str(path)],
                             capture_output=True)
        if run.returncode != 0:
            pytest.skip("cannot mount a tmpfs here: " + run.stderr.decode().strip())
        self.filler = path / "filler"

    def fill(self):
        fd = os.open(self.filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        try:
            chunk = b"\0" * 65536
            while True:
                try:
                    os.write(fd, chunk)
                except OSError as error:
                    assert error.errno == errno.ENOSPC, error
                    if len(chunk) == 1:
                        break
                    chunk = chunk[: len(chunk) // 2]
        finally:
            os.close(fd)

    def empty(self):
        if self.filler.exists():
            self.filler.unlink()

    def read_only(self, on):
        subprocess.run(["mount", "-o", "remount," + ("ro" if on else "rw"), str(self.path)], check=True)

    def unmount(self):
        subprocess.run(["umount", "-l", str(self.path)], capture_output=True)


@pytest.fixture
def disk(folder):
    small = SmallDisk(folder / "state")
    yield small
    small.unmount()


@pytest.fixture
def quick(folder):
    config = folder / "tarvikd.json"
    config.write_text(json.dumps({"backoff_min_ms": 100, "backoff_max_ms": 400}))
    return ["--config", str(config)]


def wait_for(check, seconds=60, what="the condition"):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what} did not come within {seconds} s")


def final(service, job_id):
    def done():
        job = service.request("GET", f"/v1/jobs/{job_id}?wait=5")[2]
        return job if job["state"] in ("printed", "not_printed", "uncertain") else None
    return wait_for(done, 90, f"an outcome of job {job_id}")


def start_fails(folder, printer):
    run = subprocess.run([str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(folder / "state"),
                          "--printer", f"{printer.name}=quenda:{printer.link}"], capture_output=True, timeout=20)
    assert run.returncode != 0 and b"listening" not in run.stdout, run.stderr
    return run.stderr.decode()


def test_a_full_disk_during_a_close_stops_the_queue_until_the_journal_takes_writes(folder, disk, quick):
    p1 = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [p1], quick)
    service.start()
    try:
        assert service.receipt("p1", "first", one_item("FIRST"), wait=30)[2]["state"] == "printed"
        p1.fault("delay 50")  # slow answers: the disk fills while the close is under way (about 0.6 s)
        held = service.receipt("p1", "held", one_item("HELD"))[2]["id"]
        waiting = service.receipt("p1", "waiting", one_item("WAITING"))[2]["id"]

        def close_in_flight():
            calls = service.job(held)["calls"]
            return calls and calls[-1]["call"] == "FP_CLOSERECEIPT" and calls[-1]["result"] is None
        wait_for(close_in_flight, 30, "the close")
        disk.fill()

        # The service says why, and sends nothing more to the printer while the disk is full.
        printer = wait_for(lambda: service.request("GET", "/v1/printers/p1")[2].get("stopped"), 30, "a stopped queue")
        assert "full" in printer and "journal" in printer, printer
        metrics = service.request("GET", "/metrics")[2].decode()
        assert 'tarvikd_printer_stopped{printer="p1"} 1' in metrics
        time.sleep(2)
        assert fiscal_receipts(p1.documents(), "WAITING") == []
        assert service.job(waiting)["state"] == "queued"
        refused = service.receipt("p1", "new", one_item("NEW"))
        assert refused[0] == 503, refused  # a job the journal cannot take is not taken

        disk.empty()
        assert final(service, held)["state"] == "printed"
        assert final(service, waiting)["state"] == "printed"
        assert service.request("GET", "/v1/printers/p1")[2]["stopped"] is None
        log = (folder / "tarvikd.stderr").read_text()
        assert "printer p1 stopped" in log and "takes writes again" in log
        documents = p1.documents()
        for tag in ("FIRST", "HELD", "WAITING"):
            assert len(fiscal_receipts(documents, tag)) == 1, tag
    finally:
        service.stop()
        p1.stop()


def test_a_kill_while_the_disk_is_full_loses_and_repeats_nothing(folder, disk, quick):
    p1 = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [p1], quick)
    service.start()
    try:
        p1.fault("delay 20")
        ids = [service.receipt("p1", f"k{n}", one_item(f"KILL{n}"))[2]["id"] for n in range(3)]

        def close_in_flight():
            calls = service.job(ids[0])["calls"]
            return calls and calls[-1]["call"] == "FP_CLOSERECEIPT" and calls[-1]["result"] is None
        wait_for(close_in_flight, 30, "the close")
        disk.fill()
        wait_for(lambda: service.request("GET", "/v1/printers/p1")[2].get("stopped"), 30, "a stopped queue")
        service.kill()
        # A full disk at start: the service does not start on a journal it cannot write.
        assert "journal" in start_fails(folder, p1)
        disk.empty()
        p1.power_cycle()  # the killed service's exclusive hold on the pseudo-terminal goes
        p1.fault("delay 0")
        service.start()
        states = [final(service, job_id)["state"] for job_id in ids]
        assert states == ["printed"] * 3, states
        documents = p1.documents()
        for n in range(3):
            assert len(fiscal_receipts(documents, f"KILL{n}")) == 1, n
    finally:
        service.stop()
        p1.stop()


def test_a_read_only_state_folder_stops_the_service_at_start(folder, disk):
    p1 = VirtualPrinter(folder, "p1", 0)
    try:
        service = Service(folder, [p1])
        service.start()
        assert service.receipt("p1", "ro", one_item("RO"), wait=30)[2]["state"] == "printed"
        service.kill()  # the journal's WAL stays beside it: SQLite would open it read-only, unasked
        disk.read_only(True)
        message = start_fails(folder, p1)
        assert "journal" in message and ("read" in message or "write" in message), message
        disk.read_only(False)
    finally:
        p1.stop()


def test_a_resolution_the_journal_cannot_take_is_refused_and_the_job_stays_uncertain(folder, disk):
    p1 = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [p1])
    try:
        service.start()
        job_id = service.receipt("p1", "doubt", one_item("DOUBT"), wait=30)[2]["id"]
        service.stop()
        journal = sqlite3.connect(folder / "state" / "journal.sqlite")
        journal.execute("UPDATE jobs SET state = 'uncertain' WHERE id = ?", (int(job_id),))
        journal.commit()
        journal.close()
        service.start()
        assert service.job(job_id)["state"] == "uncertain"
        disk.fill()
        path = f"/v1/jobs/{job_id}/resolve"
        status, headers, body = service.request("POST", path, {"outcome": "printed"})
        # Not "resolved meanwhile": nobody resolved it, and it is still to be decided.
        assert status == 503 and body["error"]["code"] == "journal_failed" and headers.get("Retry-After"), body
        assert service.job(job_id)["state"] == "uncertain"
        disk.empty()
        status, _, body = service.request("POST", path, {"outcome": "printed"})
        assert status == 200 and body["state"] == "printed", body
    finally:
        service.stop()
        p1.stop()


@pytest.mark.parametrize("how", ["deleted", "emptied"])
def test_a_journal_lost_while_running_stops_printing_and_the_next_start(folder, how):
    p1 = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [p1])
    service.start()
    journal = folder / "state" / "journal.sqlite"
    try:
        first = service.receipt("p1", "known", one_item("KNOWN"), wait=30)[2]
        assert first["state"] == "printed"
        if how == "deleted":
            for name in ("journal.sqlite", "journal.sqlite-wal", "journal.sqlite-shm"):
                (folder / "state" / name).unlink(missing_ok=True)
        else:
            with open(journal, "r+b") as handle:
                handle.truncate(0)
        later = service.receipt("p1", "later", one_item("LATER"))
        time.sleep(1.5)
        assert fiscal_receipts(p1.documents(), "LATER") == [], "printed on a lost journal"
        assert later[0] == 503, later
        stopped = service.request("GET", "/v1/printers/p1")[2]
        assert stopped["stopped"] and how in stopped["stopped"], stopped
        service.stop()
        # Started again: the marker beside the token names the journal that is gone (an emptied
        # file may not even open as a journal).
        message = start_fails(folder, p1)
        assert "journal" in message, message
        if how == "deleted":
            assert "token.journal" in message and "remove" in message, message
        assert len(fiscal_receipts(p1.documents(), "KNOWN")) == 1
        # The operator decides for a new journal by removing the marker.
        (folder / "state" / "token.journal").unlink()
        for name in ("journal.sqlite", "journal.sqlite-wal", "journal.sqlite-shm"):
            (folder / "state" / name).unlink(missing_ok=True)
        service.start()
        assert service.receipt("p1", "fresh", one_item("FRESH"), wait=30)[2]["state"] == "printed"
    finally:
        service.stop()
        p1.stop()


def test_an_empty_journal_beside_a_used_marker_stops_the_start(folder):
    p1 = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [p1])
    try:
        service.start()
        assert service.receipt("p1", "once", one_item("ONCE"), wait=30)[2]["state"] == "printed"
        service.stop()
        for name in ("journal.sqlite", "journal.sqlite-wal", "journal.sqlite-shm"):
            (folder / "state" / name).unlink(missing_ok=True)
        message = start_fails(folder, p1)
        assert "not the one" in message, message
        # A service that never took a job leaves no marker: a new journal is fine then.
        assert (folder / "state" / "token.journal").exists()
        assert len(fiscal_receipts(p1.documents(), "ONCE")) == 1
    finally:
        service.stop()
        p1.stop()


def test_a_restart_decides_every_receipt_in_progress_and_prints_none_twice(folder, quick):
    """A journal that holds two receipts of one printer in progress, as a refused "printed"
    settlement leaves it: the first closed on paper, the second held open by the printer."""
    p1 = VirtualPrinter(folder, "p1", 0)
    service = Service(folder, [p1], quick)
    service.start()
    try:
        first = service.receipt("p1", "first", one_item("EARLIER"), wait=30)[2]
        assert first["state"] == "printed"
        p1.fault("delay 30")
        later = service.receipt("p1", "later", one_item("LATER"))[2]["id"]

        def opened():
            calls = service.job(later)["calls"]
            return calls and calls[0]["call"] == "FP_OPENRECEIPT" and calls[0]["result"] == 0
        wait_for(opened, 30, "the opening")
        service.kill()  # the printer holds the later receipt
        journal = sqlite3.connect(folder / "state" / "journal.sqlite")
        journal.execute("UPDATE jobs SET state = 'printing', stage = 3, finished = 0 WHERE id = ?", (int(first["id"]),))
        journal.commit()
        journal.close()
        p1.fault("clear")
        p1.power_cycle()  # the killed service's exclusive hold on the pseudo-terminal goes
        service.start()

        earlier = final(service, first["id"])
        after = final(service, later)
        time.sleep(1)  # a receipt tried again would be on the paper by now
        documents = p1.documents()
        assert len(fiscal_receipts(documents, "EARLIER")) == 1
        assert len(fiscal_receipts(documents, "LATER")) == 1
        assert after["state"] == "printed", after
        # Its close was sent and a later receipt followed: the printer can no longer tell.
        assert earlier["state"] == "uncertain" and "later receipt" in earlier["reason"], earlier
    finally:
        service.stop()
        p1.stop()
