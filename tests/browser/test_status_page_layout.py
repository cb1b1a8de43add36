"""The status page as an operator reads it, in headless Chromium at a phone's and a desk's width:
the printers' state shown as soon as the page opens (not one status interval later), a printer's
paper out among what needs attention, printers side
by side on a wide screen and one under the other on a phone, each job one row (time, kind, total,
state, reason) with its calls folded away, a resolved job's resolution, and an icon that is served
rather than refused. The screenshots go to $TARVIK_WEB_ARTIFACTS, and to docs/ with
TARVIK_SCREENSHOTS_TO_DOCS=1."""

import os
import shutil
import time
from pathlib import Path

import pytest

from browser import Browser, chromium_binary
from harness import SOURCE, Service, VirtualPrinter

pytestmark = pytest.mark.skipif(chromium_binary() is None, reason="chromium is not installed")

ARTIFACTS = Path(os.environ.get("TARVIK_WEB_ARTIFACTS", SOURCE / "build" / "linux" / "web-artifacts"))
SALE = {"header": ["LAYOUT"], "items": [{"name": "Chleb", "price": "4.50", "rate": "A", "quantity": "2"},
                                        {"name": "Mleko", "price": "3.20", "rate": "B"}]}


@pytest.fixture
def shop(tmp_path):
    printers = [VirtualPrinter(tmp_path, "p1", 0), VirtualPrinter(tmp_path, "p2", 5)]
    service = Service(tmp_path, printers, extra=[f"--paper-roll={p.name}={p.journal}" for p in printers])
    yield service, printers
    service.stop()
    for printer in printers:
        printer.stop()


def resolved_drawer_job(service, printer):
    """A drawer job left uncertain by a service killed during the call, then resolved as done."""
    printer.fault("delay 200")
    status, _, job = service.request("POST", "/v1/printers/p2/drawer", None, {"Idempotency-Key": "layout-drawer"})
    assert status == 202
    deadline = time.time() + 20
    while service.job(job["id"])["state"] != "running":
        assert time.time() < deadline, service.job(job["id"])
        time.sleep(0.02)
    service.kill()
    printer.fault("clear")
    service.start()
    deadline = time.time() + 30
    while service.job(job["id"])["state"] != "uncertain":
        assert time.time() < deadline, service.job(job["id"])
        time.sleep(0.05)
    assert service.request("POST", f"/v1/jobs/{job['id']}/resolve", {"outcome": "done"})[0] == 200
    return job["id"]


def box(browser, selector):
    return browser.evaluate(f"(() => {{ const r = document.querySelector({selector!r}).getBoundingClientRect();"
                            " return {left: r.left, top: r.top, right: r.right}; })()")


def test_the_page_reads_at_a_glance_on_a_phone_and_a_desk(tmp_path, shop):
    service, printers = shop
    service.start()
    drawer = resolved_drawer_job(service, printers[1])
    status, _, sale = service.receipt("p1", "layout-sale", SALE, wait=20)
    assert status == 200 and sale["state"] == "printed", sale
    token = (tmp_path / "state" / "token").read_text().strip()
    printers[1].fault("paper-out on")
    # The state of an idle printer is read every ten seconds by default: the page must not wait for that.
    service.stop()
    service.start()
    deadline = time.time() + 3
    while not all(p["answering"] for p in service.request("GET", "/v1/printers")[2]["printers"]):
        assert time.time() < deadline, "the printers' state comes only with the periodic reading"
        time.sleep(0.05)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    browser = Browser(tmp_path)
    try:
        browser.open(f"http://127.0.0.1:{service.port}/#token={token}")
        for printer in ("p1", "p2"):
            assert browser.wait_for(f"document.querySelector('#printer-{printer} [data-field=answering]')"
                                    "?.dataset.answering === 'yes'", 20), browser.evaluate("document.body.innerText")

        # What needs attention, on the printer's card and at the top.
        assert browser.wait_for("document.querySelector('#printer-p2 .printer-alerts')?.textContent.includes('paper out')")
        assert browser.evaluate("document.getElementById('alert-list').textContent") == "p2: paper out"
        assert browser.evaluate("document.getElementById('alerts').hidden") is False
        assert browser.evaluate("document.querySelector('#printer-p1 .printer-alerts')") is None

        row = f"#job-{sale['id']}"
        assert browser.wait_for(f"document.querySelector('#printer-p1 {row}')")
        cells = browser.evaluate(f"[...document.querySelectorAll('{row} > td')].map(td => td.childNodes.length && td.firstChild.nodeType === 3 ? td.firstChild.textContent : td.querySelector('div')?.textContent || '')")
        time_shown, kind, total, state, reason = cells
        assert (kind, total, state) == ("receipt", "12.20", "printed"), cells
        assert time_shown and reason, cells
        assert browser.evaluate(f"document.querySelector('{row} details.calls-detail').open") is False
        calls = browser.evaluate(f"[...document.querySelectorAll('{row} .calls li')].map(li => li.textContent)")
        assert [c.split(" ")[0] for c in calls] == ["FP_OPENRECEIPT", "FP_ADDTORECEIPT", "FP_ADDTORECEIPT", "FP_CLOSERECEIPT"]
        assert browser.wait_for(f"document.querySelector('#printer-p2 #job-{drawer} .resolution')")
        assert "done" in browser.evaluate(f"document.querySelector('#job-{drawer} .resolution').textContent")
        assert browser.evaluate(f"document.querySelector('#job-{drawer}').dataset.state") == "done"

        # The icon is one of the page's own files, served without the token; nothing was refused.
        refused = [line for line in (tmp_path / "tarvikd.stderr").read_text().splitlines() if "refused" in line]
        assert refused == []
        assert browser.evaluate("fetch(document.querySelector('link[rel=icon]').href).then(r => r.status)") == 200

        for width, name in ((1280, "desktop"), (390, "phone")):
            browser.call("Emulation.setDeviceMetricsOverride", width=width, height=900, deviceScaleFactor=1,
                         mobile=width < 600)
            time.sleep(0.3)
            p1, p2 = box(browser, "#printer-p1"), box(browser, "#printer-p2")
            if width > 1000:
                assert p1["top"] == p2["top"] and p2["left"] >= p1["right"], (p1, p2)  # side by side
            else:
                assert p2["top"] > p1["top"] and p2["left"] == p1["left"], (p1, p2)  # one under the other
                assert browser.evaluate("document.documentElement.scrollWidth") <= width
            shot = ARTIFACTS / f"tarvikd-status-page-{name}.png"
            browser.screenshot(shot)
            if os.environ.get("TARVIK_SCREENSHOTS_TO_DOCS") == "1":
                shutil.copy(shot, SOURCE / "docs" / shot.name)
    finally:
        browser.close()
