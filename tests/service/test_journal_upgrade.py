"""The state folder an earlier tarvikd left (tests/service/fixtures: its journal, with jobs in every
state and a receipt left printing by a kill, and its token), served by this one: every old key
answered from the journal without printing again, the receipt cut short settled once and printed
once, the queued one printed once, the token kept; a restart after that changes nothing."""

import shutil
import sqlite3
from pathlib import Path

import pytest

from harness import Service, VirtualPrinter, fiscal_receipts

FIXTURES = Path(__file__).resolve().parent / "fixtures"


def old_receipt(tag):
    # The document the fixture's maker stored for each receipt.
    return {"header": [tag], "items": [{"name": "Towar 0", "price": "1.23", "rate": "A"}]}


FINAL = {
    "old-printed": ("OLD-PRINTED", "printed"),
    "old-not-printed": ("OLD-NOT-PRINTED", "not_printed"),
    "old-uncertain": ("OLD-UNCERTAIN", "uncertain"),
    "old-resolved": ("OLD-RESOLVED", "printed"),
    "old-cancelled": ("OLD-CANCELLED", "not_printed"),
}


@pytest.mark.parametrize("fixture", ["journal-e379a37", "journal-8421798"])
def test_an_earlier_services_state_is_served(folder, fixture):
    state = folder / "state"
    shutil.copytree(FIXTURES / fixture, state)
    for name in ("token", "token.journal"):
        if (state / name).exists():
            (state / name).chmod(0o600)
    token = (state / "token").read_text()
    printers = [VirtualPrinter(folder, "p1", 0), VirtualPrinter(folder, "p2", 0)]
    service = Service(folder, printers)
    try:
        service.start()
        ids = {}
        for key, (tag, expected) in FINAL.items():
            status, _, job = service.receipt("p1", key, old_receipt(tag))
            assert status == 200 and job["state"] == expected, (key, status, job)
            ids[key] = job["id"]
        # The receipt cut short between its line and its close: the printer holds none, no close
        # went out, so it did not print; tried again, it prints once.
        status, _, printing = service.receipt("p1", "old-printing", old_receipt("OLD-PRINTING"), wait=60)
        assert status == 200 and printing["state"] == "printed", printing
        assert [c["attempt"] for c in printing["calls"]][:2] == [1, 1] and printing["attempts"] == 2, printing
        # Decided once from the printer, as the service's log says: not printed, tried again.
        decided = [line for line in (folder / "tarvikd.stderr").read_text().splitlines()
                   if f"job {printing['id']} receipt" in line and "service stopped during the receipt" in line]
        assert len(decided) == 1 and "receipt queued: the printer holds no receipt" in decided[0], decided
        status, _, queued = service.receipt("p1", "old-queued", old_receipt("OLD-QUEUED"), wait=60)
        assert status == 200 and queued["state"] == "printed", queued
        # On p2 the display call the kill left without an answer: clearing the display is harmless,
        # so it failed; it is not made again.
        status, _, display = service.request("POST", "/v1/printers/p2/display?wait=60", {"action": "clear"},
                                             {"Idempotency-Key": "old-display-running",
                                              "Content-Type": "application/json"})
        assert status == 200 and display["state"] == "failed", display
        assert "the service stopped during the call" in display["reason"], display
        assert len(display["calls"]) == 1, display
        paper = printers[0].documents()
        assert len(fiscal_receipts(paper, "OLD-PRINTING")) == 1
        assert len(fiscal_receipts(paper, "OLD-QUEUED")) == 1
        for tag, _ in FINAL.values():
            assert not fiscal_receipts(paper, tag), tag
        assert len(paper) == 2, paper
        # A document other than the stored one under an old key is refused, not printed.
        status, _, _ = service.receipt("p1", "old-printed", old_receipt("SOMETHING ELSE"))
        assert status == 409
        assert (state / "token").read_text() == token
        # Restarted: the journal is at its new format, nothing more is printed.
        service.stop()
        service.start()
        for key, (tag, expected) in FINAL.items():
            status, _, job = service.receipt("p1", key, old_receipt(tag))
            assert status == 200 and job["state"] == expected and job["id"] == ids[key], (key, job)
        status, _, again = service.receipt("p1", "old-printing", old_receipt("OLD-PRINTING"))
        assert status == 200 and again["id"] == printing["id"] and again["state"] == "printed"
        assert len(printers[0].documents()) == 2
        assert (state / "token").read_text() == token
    finally:
        service.stop()
        for printer in printers:
            printer.stop()
    with sqlite3.connect(state / "journal.sqlite") as db:
        assert db.execute("PRAGMA user_version").fetchone()[0] == 2
