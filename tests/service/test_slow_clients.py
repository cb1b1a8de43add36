"""Clients that hold connections without finishing a request: a request must arrive whole within
the door's deadline, connections per peer are bounded, and a till's receipt is answered at once
while the slow ones wait."""

import socket
import time

from door import exchange, read_reply

RECEIPT = b'{"header": ["SLOW"], "items": [{"name": "Chleb", "price": "1.00", "rate": "A"}]}'


def receipt_request(service, key):
    token = (service.folder / "state" / "token").read_bytes().strip()
    return (b"POST /v1/printers/p1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
            b"\r\nIdempotency-Key: " + key + b"\r\nContent-Length: %d\r\n\r\n" % len(RECEIPT) + RECEIPT)


def open_slow(port, count, source="127.0.0.1"):
    """count connections from the source address, each with a request begun and never finished."""
    held = []
    for n in range(count):
        connection = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
        connection.sendall(b"POST /v1/printers/p1/drawer HTTP/1.1\r\nHo")
        held.append(connection)
    return held


def closed_by_the_service(connection):
    connection.settimeout(0.01)
    try:
        connection.recv(4096)  # an end of stream or an answer
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


def test_a_receipt_is_answered_while_slow_clients_hold_connections(rig):
    service, printers = rig
    held = open_slow(service.port, 200)
    try:
        started = time.monotonic()
        reply = exchange(service.port, receipt_request(service, b"slow-1"), timeout=3)
        assert reply is not None and reply[0] == 202, reply
        assert time.monotonic() - started < 1.0
        # The service kept only so many of one peer's unfinished requests: it let go of the oldest.
        time.sleep(0.2)
        assert sum(closed_by_the_service(c) for c in held) >= 100
    finally:
        for connection in held:
            connection.close()


def test_connections_are_bounded_in_all(rig):
    # Five addresses of the loopback network, each under the bound of one address, more than the
    # bound of all: the oldest make room, and a receipt is still answered at once.
    service, printers = rig
    held = []
    try:
        for n in range(2, 7):
            held += open_slow(service.port, 60, f"127.0.0.{n}")
        started = time.monotonic()
        reply = exchange(service.port, receipt_request(service, b"slow-2"), timeout=3)
        assert reply is not None and reply[0] == 202, reply
        assert time.monotonic() - started < 1.0
        time.sleep(0.2)
        closed = sum(closed_by_the_service(c) for c in held)
        assert 300 - 256 <= closed < 300
    finally:
        for connection in held:
            connection.close()


def test_a_request_must_arrive_whole_within_the_deadline(rig):
    # A byte a second never trips a per-read time-out; the deadline of the whole request does.
    service, printers = rig
    connection = socket.create_connection(("127.0.0.1", service.port), timeout=5)
    started = time.monotonic()
    try:
        for byte in b"GET /v1/printers HTTP/1.1\r\nX-Slow: " + b"y" * 40:
            connection.sendall(bytes([byte]))
            time.sleep(0.5)
            if time.monotonic() - started > 15:
                break
        reply = read_reply(connection, 1)
    except OSError:
        reply = None
    finally:
        connection.close()
    assert time.monotonic() - started < 14
    assert reply is None or reply[0] == 408, reply
    assert service.request("GET", "/v1/printers")[0] == 200
