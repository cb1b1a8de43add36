"""Concurrent clients submit every receipt twice with the same key, and some keys again with
another document: each key's receipt is on its printer's paper exactly once, with its total, and
every reused key gets 409."""

import os
import random
from concurrent.futures import ThreadPoolExecutor

from harness import fiscal_receipts, receipt_document, total_on_paper

CLIENTS = int(os.environ.get("TARVIK_SERVICE_CLIENTS", "20"))
RECEIPTS = int(os.environ.get("TARVIK_SERVICE_RECEIPTS", "25"))


def run_client(service, printers, client):
    rng = random.Random(client)
    outcomes = []
    for n in range(RECEIPTS):
        printer = printers[(client + n) % len(printers)].name
        key = f"C{client:02d}N{n:03d}"
        document, total = receipt_document(key, rng)
        first = service.receipt(printer, key, document)
        again = service.receipt(printer, key, document, wait=60)
        reused = None
        if n % 3 == 0:
            other = dict(document, items=document["items"] + [{"name": "Inny", "price": "1.00", "rate": "A"}])
            reused = service.receipt(printer, key, other)
        outcomes.append((key, printer, total, first, again, reused, document))
    return outcomes


def test_each_key_prints_exactly_once(rig):
    service, printers = rig
    with ThreadPoolExecutor(CLIENTS) as pool:
        outcomes = [o for batch in pool.map(lambda c: run_client(service, printers, c), range(CLIENTS)) for o in batch]

    paper = {p.name: p.documents() for p in printers}
    for key, printer, total, first, again, reused, _ in outcomes:
        assert first[0] in (200, 202), (key, first)
        assert again[0] == 200, (key, again)
        assert again[2]["id"] == first[2]["id"], key
        assert again[2]["state"] == "printed", (key, again[2])
        if reused is not None:
            assert reused[0] == 409, (key, reused)
            assert reused[2]["error"]["field"] == "Idempotency-Key"
        on_paper = fiscal_receipts(paper[printer], key)
        assert len(on_paper) == 1, (key, len(on_paper))
        assert total_on_paper(on_paper[0]) == total, key
        other = [p.name for p in printers if p.name != printer]
        assert all(not fiscal_receipts(paper[name], key) for name in other), key
    # A third submission after the outcome: the same job, printed, nothing new on the paper.
    for key, printer, _, first, _, _, document in outcomes[::7]:
        third = service.receipt(printer, key, document)
        assert third[0] == 200 and third[2]["id"] == first[2]["id"] and third[2]["state"] == "printed", key
    count = sum(len(p.documents()) for p in printers)
    assert count == len(outcomes)
