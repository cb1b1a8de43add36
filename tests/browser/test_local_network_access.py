"""A web till served over HTTPS from another origin prints through tarvikd in Chromium with the
JavaScript client: as a public page (an address-space override) it reaches the loopback service
only when a managed policy grants it Local Network Access, and without one the page is told that
the browser denied the access, with nothing printed. A loopback page reaches it without asking."""

import json
import os
from pathlib import Path

import pytest

from browser import Browser, chromium_binary
from harness import Service, VirtualPrinter, fiscal_receipts
from pos_site import PosSite

pytestmark = pytest.mark.skipif(chromium_binary() is None, reason="chromium is not installed")

# Chromium reads its managed policies from here at start; there is no per-profile place for them.
POLICIES = Path("/etc/chromium/policies/managed")


@pytest.fixture
def till(tmp_path):
    """A virtual printer p1, the till's HTTPS site and a tarvikd that allows the site's origin."""
    printer = VirtualPrinter(tmp_path, "p1", 0)
    site = PosSite(tmp_path)
    service = Service(tmp_path, [printer], extra=["--allow-origin", site.origin])
    service.start()
    yield service, printer, site
    service.stop()
    site.stop()
    printer.stop()


def granting_policy(origin):
    if os.geteuid() != 0:
        pytest.skip("a managed policy needs root to be written")
    POLICIES.mkdir(parents=True, exist_ok=True)
    policy = POLICIES / f"tarvik-test-{os.getpid()}.json"
    policy.write_text(json.dumps({"LocalNetworkAccessAllowedForUrls": [origin]}))
    return policy


@pytest.mark.parametrize("public, policy, outcome", [
    (True, True, "printed"),
    (True, False, "local-network-access-denied"),
    (False, False, "printed"),
], ids=["public page, granted by policy", "public page, not granted", "loopback page"])
def test_a_web_till_prints_through_the_service(tmp_path, till, public, policy, outcome):
    service, printer, site = till
    flags = site.trust_flags()
    if public:
        flags.append(f"--ip-address-space-overrides=127.0.0.1:{site.port}=public")
    written = granting_policy(site.origin) if policy else None
    tag = "LNA-" + outcome.upper()[:12]
    token = (tmp_path / "state" / "token").read_text().strip()
    browser = Browser(tmp_path, flags)
    try:
        browser.open(f"{site.origin}/#service=http://127.0.0.1:{service.port}&token={token}&tag={tag}")
        shown = "document.getElementById('outcome')"
        assert browser.wait_for(f"{shown}?.dataset.state && {shown}.dataset.state !== 'waiting'", 40), \
            browser.evaluate("document.body.innerText")
        state, kind, text = browser.evaluate(f"[{shown}.dataset.state, {shown}.dataset.kind, {shown}.textContent]")
    finally:
        browser.close()
        if written:
            written.unlink()
    jobs = service.request("GET", "/v1/printers/p1/jobs")[2]["jobs"]
    if outcome == "printed":
        assert state == "printed", text
        assert len(fiscal_receipts(printer.documents(), tag)) == 1
        assert len(jobs) == 1
    else:
        assert (state, kind) == ("error", outcome), text
        assert "Local Network Access" in text
        assert jobs == [] and not fiscal_receipts(printer.documents(), tag)
