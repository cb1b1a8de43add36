"""Clients that hold connections without finishing a request: a request must arrive whole within
the door's deadline, connections per peer are bounded, and a till's receipt is answered at once
while the slow ones wait. Every case runs over plain HTTP and over HTTPS, where a slow client may
also stop in the middle of the TLS handshake."""

import re
import select
import socket
import ssl
import time

import pytest

from door import TlsService, connect, exchange, read_reply
from harness import Service, VirtualPrinter

RECEIPT = b'{"header": ["SLOW"], "items": [{"name": "Chleb", "price": "1.00", "rate": "A"}]}'
BEGUN = b"POST /v1/printers/p1/drawer HTTP/1.1\r\nHo"


@pytest.fixture(params=["http", "https"])
def rig(request, folder):
    """(service, tls): a tarvikd over one printer, tls the client context when it speaks HTTPS."""
    printer = VirtualPrinter(folder, "p1", 0)
    service = (TlsService if request.param == "https" else Service)(folder, [printer])
    try:
        service.start()
        yield service, getattr(service, "tls", None)
    finally:
        service.stop()
        printer.stop()


def receipt_request(service, key):
    token = (service.folder / "state" / "token").read_bytes().strip()
    return (b"POST /v1/printers/p1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
            b"\r\nIdempotency-Key: " + key + b"\r\nContent-Length: %d\r\n\r\n" % len(RECEIPT) + RECEIPT)


def open_slow(port, count, source="127.0.0.1", tls=None):
    """count connections from the source address, each with a request begun and never finished.
    Over TLS the handshakes run side by side, for at most 3 s: a service whose threads are all held
    finishes none of the later ones, and those connections stay held as they are."""
    held = [socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
            for n in range(count)]
    if tls:
        held = [tls.wrap_socket(c, server_hostname="127.0.0.1", do_handshake_on_connect=False) for c in held]
        for connection in held:
            connection.setblocking(False)
        waiting = list(held)
        deadline = time.monotonic() + 3
        while waiting and time.monotonic() < deadline:
            readable = []
            for connection in list(waiting):
                try:
                    connection.do_handshake()
                    waiting.remove(connection)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    readable.append(connection)
                except OSError:
                    waiting.remove(connection)  # closed by the service: counted below
            if readable:
                select.select(readable, [], [], 0.05)
        for connection in held:
            connection.settimeout(5)
        held = [c for c in held if c not in waiting]
    for connection in held:
        try:
            connection.sendall(BEGUN)
        except OSError:
            pass
    return held


def open_silent(port, count):
    """count connections that send nothing at all: over TLS, a handshake never begun."""
    return [socket.create_connection(("127.0.0.1", port), timeout=5) for n in range(count)]


def closed_by_the_service(connection):
    connection.settimeout(0.01)
    try:
        connection.recv(4096)  # an end of stream or an answer
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


def answered_at_once(service, tls, key):
    started = time.monotonic()
    reply = exchange(service.port, receipt_request(service, key), timeout=3, tls=tls)
    assert reply is not None and reply[0] == 202, reply
    assert time.monotonic() - started < 1.0


def test_a_receipt_is_answered_while_slow_clients_hold_connections(rig):
    service, tls = rig
    held = open_slow(service.port, 200, tls=tls)
    try:
        answered_at_once(service, tls, b"slow-1")
        # The service kept only so many of one peer's unfinished requests: it let go of the oldest.
        time.sleep(0.2)
        assert len(held) == 200
        assert sum(closed_by_the_service(c) for c in held) >= 100
    finally:
        for connection in held:
            connection.close()


def test_a_receipt_is_answered_while_silent_clients_hold_connections(rig):
    # Over TLS these never start the handshake: it is the door's to wait for, not an HTTP thread's.
    service, tls = rig
    held = open_silent(service.port, 200)
    try:
        time.sleep(0.2)
        answered_at_once(service, tls, b"silent-1")
        time.sleep(0.2)
        assert sum(closed_by_the_service(c) for c in held) >= 100
    finally:
        for connection in held:
            connection.close()


def test_connections_are_bounded_in_all(rig):
    # Five addresses of the loopback network, each under the bound of one address, more than the
    # bound of all: the oldest make room, and a receipt is still answered at once.
    service, tls = rig
    held = []
    try:
        for n in range(2, 7):
            held += open_slow(service.port, 60, f"127.0.0.{n}", tls=tls)
        answered_at_once(service, tls, b"slow-2")
        time.sleep(0.2)
        closed = sum(closed_by_the_service(c) for c in held)
        assert len(held) == 300
        assert 300 - 256 <= closed < 300
    finally:
        for connection in held:
            connection.close()


def test_a_request_must_arrive_whole_within_the_deadline(rig):
    # A byte a second never trips a per-read time-out; the deadline of the whole request does, and
    # a connection that sends nothing (over TLS: no handshake) has the same deadline.
    service, tls = rig
    silent = open_silent(service.port, 1)[0]
    connection = connect(service.port, tls=tls)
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
    try:
        assert time.monotonic() - started < 14
        assert reply is None or reply[0] == 408, reply
        assert closed_by_the_service(silent)
    finally:
        silent.close()
    token = (service.folder / "state" / "token").read_bytes().strip()
    reply = exchange(service.port, b"GET /v1/printers HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                     b"\r\n\r\n", tls=tls)
    assert reply is not None and reply[0] == 200, reply


def replies(connection, count, timeout=5.0, interim=True):
    """The statuses and bodies of the next count answers on a connection, read as they come;
    without interim, "100 Continue" answers are passed over (a client may get more than one)."""
    deadline = time.monotonic() + timeout
    data, answers = b"", []
    while len(answers) < count and time.monotonic() < deadline:
        head_end = data.find(b"\r\n\r\n")
        if head_end >= 0:
            match = re.search(rb"\r\nContent-Length: *(\d+)", data[:head_end], flags=re.I)
            end = head_end + 4 + (int(match.group(1)) if match else 0)
            if len(data) >= end:
                if interim or data[9:10] != b"1":
                    answers.append((int(data[9:12]), data[head_end + 4:end]))
                data = data[end:]
                continue
        connection.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    return answers


def test_one_connection_carries_requests_in_turn(rig):
    # Between requests the connection goes from the door to an HTTP thread and back (over TLS its
    # session with it): requests sent in one write are answered in order, a body announced with
    # "Expect: 100-continue" is asked for, and the page's largest file comes whole.
    service, tls = rig
    token = (service.folder / "state" / "token").read_bytes().strip()
    get = b"GET /v1/printers HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + b"\r\n\r\n"
    head, _, body = receipt_request(service, b"turn-1").partition(b"\r\n\r\n")
    # The printer's first status reading comes just after the start: once it is in, the same
    # request twice gets the same answer.
    deadline = time.monotonic() + 10
    while b'"answering":null' in (exchange(service.port, get, tls=tls) or (0, b"", b""))[2]:
        assert time.monotonic() < deadline, "the printer's state was never read"
        time.sleep(0.05)
    with connect(service.port, tls=tls) as connection:
        connection.sendall(get + b"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get)
        answers = replies(connection, 3)
        assert [status for status, _ in answers] == [200, 200, 200], answers
        # The same request twice, the same answer but for how long ago the status was read.
        same = [re.sub(rb'"read_ms_ago":\d+', b"", body) for _, body in (answers[0], answers[2])]
        assert same[0] == same[1] and len(answers[1][1]) > 10000
        connection.sendall(head + b"\r\nExpect: 100-continue\r\n\r\n")
        assert replies(connection, 1) == [(100, b"")]
        connection.sendall(body)
        assert [status for status, _ in replies(connection, 1, interim=False)] == [202]
