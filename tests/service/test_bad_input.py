"""Bad input: documents that do not parse or do not fit, wrong types, unknown keys, a missing or
malformed key, huge bodies, unknown printers and jobs, and requests of random bytes. Each gets a
clear 4xx with a JSON error naming the field where there is one; the service keeps answering and
nothing reaches a printer."""

import os
import random
import re
import socket

RANDOM_REQUESTS = int(os.environ.get("TARVIK_RANDOM_REQUESTS", "300"))

GOOD = {"items": [{"name": "Chleb", "price": "4.50", "rate": "A"}]}
KEY = {"Idempotency-Key": "bad-input"}

# (method, path, headers, body, status, field); a body of None sends nothing.
CASES = [
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [', 400, "document"),
    ("POST", "/v1/printers/p1/receipts", KEY, "not json at all", 400, "document"),
    ("POST", "/v1/printers/p1/receipts", KEY, "[1, 2, 3]", 400, "document"),
    ("POST", "/v1/printers/p1/receipts", KEY, "{}", 400, "items"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": []}', 400, "items"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A", "price": true, "rate": "A"}]}', 400,
     "items[0].price"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": 5, "price": 1, "rate": "A"}]}', 400,
     "items[0].name"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A", "price": 1, "rate": "A", "colour": 1}]}',
     400, "items[0].colour"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A", "price": 1, "rate": "A"}], "tip": 1}', 400,
     "tip"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A", "price": 1, "rate": "A"}], "close": 3}',
     400, "close"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"header": "x", "items": [{"name": "A", "price": 1, "rate": "A"}]}',
     400, "header"),
    ("POST", "/v1/printers/p1/receipts", KEY,
     '{"items": [{"name": "A", "price": 1, "rate": "A"}], "payments": [{"form": "cash", "amount": 1}]}', 400,
     "payments[0].form"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "\u263a", "price": 1, "rate": "A"}]}', 400,
     "items[0].name"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A\\rB", "price": 1, "rate": "A"}]}', 400,
     "items[0].name"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"header": ["\\u001b[2J"], "items": [{"name": "A", "price": 1, "rate": "A"}]}',
     400, "header[0]"),
    ("POST", "/v1/printers/p1/receipts", {}, GOOD, 400, "Idempotency-Key"),
    ("POST", "/v1/printers/p1/receipts", {"Idempotency-Key": "x" * 201}, GOOD, 400, "Idempotency-Key"),
    ("POST", "/v1/printers/p1/receipts?wait=soon", KEY, GOOD, 400, "wait"),
    ("POST", "/v1/printers/p1/receipts?wait=-1", KEY, GOOD, 400, "wait"),
    ("POST", "/v1/printers/nope/receipts", KEY, GOOD, 404, None),
    ("GET", "/v1/printers/nope", {}, None, 404, None),
    ("GET", "/v1/jobs/424242", {}, None, 404, None),
    ("GET", "/v1/jobs/abc", {}, None, 404, None),
    ("POST", "/v1/jobs/424242/resolve", {}, '{"outcome": "printed"}', 404, None),
    ("GET", "/v1/printers/p1/jobs?limit=0", {}, None, 400, "limit"),
    ("GET", "/v1/printers/p1/jobs?limit=x", {}, None, 400, "limit"),
    ("GET", "/v2/printers", {}, None, 404, None),
    ("POST", "/v1/printers/p1/reports", {}, '{"type": "weekly"}', 400, "type"),
    ("POST", "/v1/printers/p1/reports", {}, '{"type": "period", "from": "1/10/2026"}', 400, "to"),
    ("POST", "/v1/printers/p1/reports", {}, '{"type": "daily", "from": "1/10/2026"}', 400, "from"),
    ("POST", "/v1/printers/p1/display", {}, '{"action": "show", "lines": ["a", "b", "c"]}', 400, "lines"),
    ("POST", "/v1/printers/p1/display", {}, '{"action": "show", "lines": [7]}', 400, "lines[0]"),
    ("POST", "/v1/printers/p1/display", {}, '{"action": "dance"}', 400, "action"),
    ("POST", "/v1/printers/p1/login", {}, '{"number": "1"}', 400, "name"),
    ("POST", "/v1/printers/p1/login", {}, '{"number": "1", "name": "A", "role": "boss"}', 400, "role"),
    ("POST", "/v1/printers/p1/drawer", {}, '{"open": true}', 400, "open"),
    ("POST", "/v1/printers/p1/drawer", {}, "{", 400, "document"),
]


def test_each_bad_request_gets_a_clear_4xx(rig):
    service, printers = rig
    for method, path, headers, body, status, field in CASES:
        got, _, answer = service.request(method, path, body, headers)
        assert got == status, (method, path, body, got, answer)
        assert isinstance(answer, dict) and answer["error"]["status"] == status, (path, answer)
        assert answer["error"]["message"], path
        if field is not None:
            assert answer["error"].get("field") == field, (path, body, answer)


def test_huge_bodies_are_refused_with_413(rig):
    service, printers = rig
    for size in (64 * 1024 + 1, 8 * 1024 * 1024):
        body = '{"items": [' + " " * size + "]}"
        status, _, answer = service.request("POST", "/v1/printers/p1/receipts", body, {"Idempotency-Key": "huge"})
        assert status == 413, (size, status)
        assert answer["error"]["code"] == "body_too_large"
    # A length announced far beyond the limit is refused before the body is read.
    reply = raw_request(service.port, b"POST /v1/printers/p1/receipts HTTP/1.1\r\nHost: x\r\n"
                                      b"Idempotency-Key: k\r\nContent-Length: 999999999999\r\n\r\n{")
    assert reply.startswith(b"HTTP/1.1 413"), reply[:60]


def raw_request(port, data):
    """The reply's status line, headers and body to one request written as raw bytes."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as connection:
        connection.sendall(data)
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = connection.recv(65536)
            if not chunk:
                return reply
            reply += chunk
        head, _, body = reply.partition(b"\r\n\r\n")
        match = re.search(rb"\r\nContent-Length: (\d+)", head, flags=re.I)
        length = int(match.group(1)) if match else 0
        while len(body) < length:
            chunk = connection.recv(65536)
            if not chunk:
                break
            body += chunk
        return head + b"\r\n\r\n" + body


def test_random_bytes_get_4xx_and_print_nothing(rig):
    service, printers = rig
    rng = random.Random(1212)
    for n in range(RANDOM_REQUESTS):
        junk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2000)))
        if n % 3 == 1:
            # Random bytes behind a plausible start, so that they reach the header and body parsers.
            junk = b"POST /v1/printers/p1/receipts HTTP/1.1\r\nIdempotency-Key: r\r\nContent-Length: 0\r\n" + junk
        reply = raw_request(service.port, junk + b"\r\n\r\n")
        status = reply[9:12]
        assert reply.startswith(b"HTTP/1.1 4") and status != b"", (n, junk[:80], reply[:80])
    assert service.request("GET", "/v1/printers")[0] == 200
    assert service.alive()
    # Nothing was made into a job, nothing reached a printer.
    for printer in printers:
        status, _, answer = service.request("GET", f"/v1/printers/{printer.name}/jobs")
        assert status == 200 and answer["jobs"] == []
        assert printer.documents() == []
