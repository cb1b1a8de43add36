"""The status page in headless Chromium against tarvikd with two virtual printers: it goes live,
shows both printers answering, prints a test receipt with its button (checked on the page and on
the printer's paper), follows a printer switched off and on without a reload, and resolves an
uncertain job with its buttons after the service was killed during the call."""

import json
import os
import subprocess
import time
from pathlib import Path

import pytest

from browser import Browser, chromium_binary
from harness import SERVICE_BIN, Service, fiscal_receipts

pytestmark = pytest.mark.skipif(chromium_binary() is None, reason="chromium is not installed")

ARTIFACTS = Path(os.environ.get("TARVIK_OPS_ARTIFACTS", "/tmp"))


class SamePortService(Service):
    """A restart keeps the port, as a till's service does: the open page reconnects by itself."""

    def start(self):
        if self.port is None:
            return super().start()
        args = [str(SERVICE_BIN), "--listen", f"127.0.0.1:{self.port}", "--state", str(self.folder / "state")]
        for p in self.printers:
            args += ["--printer", f"{p.name}={p.model}:{p.link}"]
        self.process = subprocess.Popen(args + self.extra, stdout=subprocess.PIPE,
                                        stderr=open(self.folder / "tarvikd.stderr", "ab"))
        assert f":{self.port}/v1" in self.process.stdout.readline().decode()


def card(printer, selector):
    return f"document.querySelector('#printer-{printer} {selector}')"


def test_the_status_page_follows_the_printers_live(tmp_path, printers):
    config = tmp_path / "tarvikd.json"
    config.write_text(json.dumps({"status_interval_ms": 200, "backoff_min_ms": 100, "backoff_max_ms": 400}))
    extra = ["--config", str(config)] + [f"--paper-roll={p.name}={p.journal}" for p in printers]
    service = SamePortService(tmp_path, printers, extra=extra)
    service.start()
    browser = Browser(tmp_path)
    try:
        token = (tmp_path / "state" / "token").read_text().strip()
        browser.open(f"http://127.0.0.1:{service.port}/#token={token}")
        assert browser.wait_for("document.getElementById('live').dataset.state === 'live'"), "the stream never went live"
        for printer in ("p1", "p2"):
            assert browser.wait_for(card(printer, "[data-field=answering]") + "?.dataset.answering === 'yes'"), printer
        assert browser.evaluate("location.hash") == ""  # the token left the address
        browser.evaluate("window.stillTheSamePage = true")

        # The test receipt button: the job appears, printed, with each call and its result.
        browser.evaluate(card("p1", ".test-receipt") + ".click()")
        row = "document.querySelector('#printer-p1 tr[data-kind=receipt][data-state=printed]')"
        assert browser.wait_for(row), browser.evaluate("document.getElementById('printers').innerText")
        calls = browser.evaluate(f"[...{row}.querySelectorAll('.calls li')].map(li => li.textContent)")
        assert calls[0].startswith("FP_OPENRECEIPT → 0")
        assert calls[-1].startswith("FP_CLOSERECEIPT → 0")
        on_paper = fiscal_receipts(printers[0].documents(), "TEST RECEIPT")
        assert len(on_paper) == 1
        assert not fiscal_receipts(printers[1].documents(), "TEST RECEIPT")
        assert browser.wait_for("document.getElementById('paper-p1')?.textContent.includes('TEST RECEIPT')")

        # p2 switched off and on: the page follows without a reload.
        printers[1].fault("hangup on")
        assert browser.wait_for(card("p2", "[data-field=answering]") + "?.dataset.answering === 'no'"), "p2 never shown off"
        printers[1].fault("hangup off")
        assert browser.wait_for(card("p2", "[data-field=answering]") + "?.dataset.answering === 'yes'"), "p2 never back"
        assert browser.evaluate("window.stillTheSamePage") is True

        # The service killed while p2 opens its drawer: after the restart the job is uncertain, the
        # page (reconnected by itself) shows it with its two buttons, and one resolves it.
        printers[1].fault("delay 200")
        status, _, job = service.request("POST", "/v1/printers/p2/drawer", None, {"Idempotency-Key": "drawer-1"})
        assert status == 202
        deadline = time.time() + 20
        while service.job(job["id"])["state"] != "running" and time.time() < deadline:
            time.sleep(0.02)
        service.kill()
        printers[1].fault("clear")
        service.start()
        item = f"document.getElementById('uncertain-{job['id']}')"
        assert browser.wait_for(item, 40), ({k: v for k, v in service.job(job["id"]).items() if k in ("state", "reason")}, browser.evaluate("document.body.innerText")[:300])
        assert browser.evaluate("window.stillTheSamePage") is True
        browser.screenshot(ARTIFACTS / "status-page.png")
        browser.evaluate(item + ".querySelector('.resolve-yes').click()")
        assert browser.wait_for(f"!{item}")
        assert service.job(job["id"])["state"] == "done"
        assert browser.wait_for(f"document.querySelector('#job-{job['id']}')?.dataset.state === 'done'")
    finally:
        browser.close()
        service.stop()
