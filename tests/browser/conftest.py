"""Fixtures of the browser tests: the service's harness (tests/service/harness.py) and the DevTools
driver of the shop tests (tests/ops/browser.py)."""

import sys
from pathlib import Path

tests = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(tests / "service"))
sys.path.insert(0, str(tests / "ops"))

from harness import Service  # noqa: E402
from api_contract import api_contract, watch  # noqa: E402,F401 (the contract's check on every test)

watch(Service)
