"""Model code 4's display switch comes from the service's configuration: a printer with
"display_off" sends nothing to its customer display, another of the same model shows the lines."""

import json

from harness import Service, VirtualPrinter


def test_display_off_in_the_configuration_sends_nothing(folder):
    printers = [VirtualPrinter(folder, "off", 4), VirtualPrinter(folder, "on", 4)]
    config = folder / "tarvikd.json"
    config.write_text(json.dumps({"printers": [
        {"id": "off", "model": 4, "port": str(printers[0].link), "display_off": True},
        {"id": "on", "model": 4, "port": str(printers[1].link)}]}))
    service = Service(folder, [], ["--config", str(config)])
    service.start()
    try:
        for printer in printers:
            status, _, job = service.request("POST", f"/v1/printers/{printer.name}/display?wait=30",
                                             {"action": "show", "lines": ["Razem", "12.20"]})
            assert status == 200 and job["state"] == "done", job
    finally:
        service.stop()
        for printer in printers:
            printer.stop()
    shown = {p.name: (folder / f"{p.name}.stderr").read_text(errors="replace") for p in printers}
    assert "display |Razem" in shown["on"], shown["on"]
    assert "display |" not in shown["off"], shown["off"]
