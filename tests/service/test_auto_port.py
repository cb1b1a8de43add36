"""A printer whose port is "auto": tarvikd takes the printer `tarvik detect` finds, by its stable
name, says which in its log, and finds it again under a new device name after it was plugged out
and in, without a restart."""
import json
import os
import types

from harness import Service, VirtualPrinter, fiscal_receipts
from test_recovery import one_item, outcome


def test_auto_port_takes_the_detected_printer_and_finds_it_again_after_a_replug(folder, monkeypatch):
    printer = VirtualPrinter(folder, "p1", 0)
    ports, by_id = folder / "dev", folder / "by-id"
    ports.mkdir()
    by_id.mkdir()
    stable = by_id / "usb-Ardel_Quenda_0001-if00-port0"

    def plug(number):
        """The printer's device as ttyUSB<number>, with its stable name leading to it."""
        for old in list(ports.iterdir()) + list(by_id.iterdir()):
            old.unlink()
        (ports / f"ttyUSB{number}").symlink_to(os.readlink(printer.link))
        stable.symlink_to(ports / f"ttyUSB{number}")

    plug(0)
    monkeypatch.setenv("TARVIK_SERIAL_PORTS", str(ports / "ttyUSB*"))
    monkeypatch.setenv("TARVIK_SERIAL_BY_ID", str(by_id))
    config = folder / "tarvikd.json"
    config.write_text(json.dumps({"backoff_min_ms": 100, "backoff_max_ms": 300}))
    service = Service(folder, [types.SimpleNamespace(name="p1", model=0, link="auto")], ["--config", str(config)])
    service.start()
    try:
        first = service.receipt("p1", "first", one_item("FIRST"))[2]["id"]
        assert outcome(service, first)["state"] == "printed"
        log = (folder / "tarvikd.stderr").read_text()
        assert f"printer p1: port auto: took {stable} ({ports / 'ttyUSB0'})" in log, log

        printer.power_cycle()
        plug(1)
        second = service.receipt("p1", "second", one_item("SECOND"))[2]["id"]
        assert outcome(service, second)["state"] == "printed"
        log = (folder / "tarvikd.stderr").read_text()
        assert f"printer p1: port auto: took {stable} ({ports / 'ttyUSB1'})" in log, log
    finally:
        service.stop()
        printer.stop()
    documents = printer.documents()
    assert len(fiscal_receipts(documents, "FIRST")) == 1 and len(fiscal_receipts(documents, "SECOND")) == 1
