"""Fixtures of the service's tests: virtual printers and a tarvikd over them, stopped at the end."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Service, VirtualPrinter  # noqa: E402
from api_contract import api_contract, watch  # noqa: E402,F401 (the contract's check on every test)

watch(Service)


@pytest.fixture
def folder(tmp_path):
    return tmp_path


@pytest.fixture
def rig(folder):
    """Two printers of different families (quenda and marbel) and a tarvikd over them."""
    printers = [VirtualPrinter(folder, "p1", 0), VirtualPrinter(folder, "p2", 5)]
    service = Service(folder, printers)
    service.start()
    yield service, printers
    service.stop()
    for printer in printers:
        printer.stop()
