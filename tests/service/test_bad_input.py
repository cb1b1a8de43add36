"""Bad input: documents that do not parse or do not fit, wrong types, unknown keys, a missing or
malformed key, huge bodies, unknown printers and jobs, and requests of random bytes. Each gets a
clear 4xx with a JSON error naming the field where there is one; the service keeps answering and
nothing reaches a printer."""

import json
import os
import random
import re
import select
import socket
import time

import pytest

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
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A", "price": 1, "rate": "A", "price": 2}]}', 400,
     "items[0]"),
    ("POST", "/v1/printers/p1/receipts", KEY, '{"items": [{"name": "A", "price": 1, "rate": "A"}], "items": []}', 400,
     "document"),
    ("POST", "/v1/printers/p1/receipts", KEY,
     '{"items": [{"name": "A", "price": "10.00", "rate": "A"}], "payments": [{"form": 0, "amount": "1.00"}]}', 400,
     "close"),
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
    ("POST", "/v1/printers/p1/login", {}, '{"number": "1", "name": "' + "A" * 40 + '"}', 400, "name"),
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


# ---- The door: framing, bodies cut short or without a length, control characters -------------

from door import exchange, read_reply, rss_kib  # noqa: E402


def token_header(service):
    return b"Authorization: Bearer " + (service.folder / "state" / "token").read_bytes().strip() + b"\r\n"


def jobs_of(service, printer="p1"):
    status, _, answer = service.request("GET", f"/v1/printers/{printer}/jobs")
    assert status == 200
    return answer["jobs"]


def test_a_post_without_length_is_answered_at_once_and_never_acts(rig):
    # What `curl -X POST` sends: no body and no Content-Length. Answered 411 at once, and the
    # drawer stays shut even when the client then closes its side (it gave up).
    service, printers = rig
    head = b"POST /v1/printers/p1/drawer HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token_header(service) + b"\r\n"
    started = time.monotonic()
    reply = exchange(service.port, head, timeout=3)
    assert reply is not None and reply[0] == 411, reply
    assert time.monotonic() - started < 2
    assert b'"length_required"' in reply[2]
    reply = exchange(service.port, head, timeout=3, shut_write=True)
    assert reply is not None and reply[0] == 411, reply
    time.sleep(0.5)
    assert jobs_of(service) == []


def test_a_whole_request_sent_with_the_end_of_sending_is_answered(rig):
    # A client that shuts its side right after the request (the end of input then often comes in
    # the same read) is still answered, and its job made once.
    service, printers = rig
    head = (b"POST /v1/printers/p1/drawer HTTP/1.1\r\nHost: 127.0.0.1\r\nIdempotency-Key: half-closed\r\n" +
            token_header(service) + b"Content-Length: 0\r\n\r\n")
    for _ in range(5):
        reply = exchange(service.port, head, timeout=10, shut_write=True)
        assert reply is not None and reply[0] in (200, 202), reply
    assert len(jobs_of(service)) == 1


def test_a_chunked_body_is_bounded_as_it_arrives(rig):
    # 256 MiB in chunks: refused with 413 once past the limit, and the service's memory stays put.
    service, printers = rig
    before = rss_kib(service.process.pid)
    head = (b"POST /v1/printers/p1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nIdempotency-Key: chunked\r\n" +
            token_header(service) + b"Transfer-Encoding: chunked\r\n\r\n")
    chunk = b"%x\r\n" % (1 << 20) + b" " * (1 << 20) + b"\r\n"
    with socket.create_connection(("127.0.0.1", service.port), timeout=10) as connection:
        connection.sendall(head + b'2\r\n{"\r\n')
        try:
            for _ in range(256):
                if select.select([connection], [], [], 0)[0]:
                    break  # answered before the end, as a client that listens while it sends sees
                connection.sendall(chunk)
            else:
                connection.sendall(b"0\r\n\r\n")
        except OSError:
            pass
        reply = read_reply(connection, 10)
    assert reply is not None and reply[0] == 413, reply
    assert rss_kib(service.process.pid) - before < 32 * 1024
    # A chunked body within the limit is taken like any other.
    body = json.dumps(GOOD).encode()
    framed = b"%x\r\n" % 5 + body[:5] + b"\r\n" + b"%x\r\n" % (len(body) - 5) + body[5:] + b"\r\n0\r\n\r\n"
    reply = exchange(service.port, head.replace(b"Key: chunked", b"Key: chunked-ok") + framed)
    assert reply is not None and reply[0] == 202, reply


@pytest.mark.parametrize("header", [
    b"Content-Length: 12abc", b"Content-Length: -1", b"Content-Length: 5\r\nContent-Length: 5",
    b"Transfer-Encoding: gzip", b"Transfer-Encoding: chunked\r\nContent-Length: 5",
])
def test_a_body_framed_two_ways_or_not_at_all_is_refused(rig, header):
    service, printers = rig
    reply = exchange(service.port, b"POST /v1/printers/p1/drawer HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                     token_header(service) + header + b"\r\n\r\n{}\r\n\r\n", timeout=3)
    assert reply is not None and reply[0] in (400, 413, 501), reply
    time.sleep(0.3)
    assert jobs_of(service) == []


@pytest.mark.parametrize("key", [b"ab\x00cd", b"ab\x1bcd", b"ab\x7fcd"])
def test_an_idempotency_key_with_a_control_character_is_refused_not_cut(rig, key):
    service, printers = rig
    body = json.dumps(GOOD).encode()
    reply = exchange(service.port, b"POST /v1/printers/p1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                     token_header(service) + b"Idempotency-Key: " + key + b"\r\nContent-Length: %d\r\n\r\n" % len(body)
                     + body, timeout=3)
    assert reply is not None and reply[0] == 400, reply
    assert json.loads(reply[2])["error"]["field"] == "Idempotency-Key"
    assert jobs_of(service) == []
