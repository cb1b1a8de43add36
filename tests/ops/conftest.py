"""Fixtures of the shop tests: the service's own harness (tests/service/harness.py) with two
virtual printers, and a tarvikd started with the options a test needs."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "service"))

from harness import Service, VirtualPrinter  # noqa: E402
from api_contract import api_contract, watch  # noqa: E402,F401 (the contract's check on every test)

watch(Service)


@pytest.fixture
def printers(tmp_path):
    made = [VirtualPrinter(tmp_path, "p1", 0), VirtualPrinter(tmp_path, "p2", 5)]
    yield made
    for printer in made:
        printer.stop()


@pytest.fixture
def start(tmp_path, printers):
    """start(*options) -> a running Service over both printers; all are stopped at the end."""
    started = []

    def run(*options):
        service = Service(tmp_path, printers, extra=options)
        service.start()
        started.append(service)
        return service

    yield run
    for service in started:
        service.stop()
