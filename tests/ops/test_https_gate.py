"""Over HTTPS the door and then the gate stand between a request and the routes: whatever the
framing, a request without the token is refused (a body framed two ways already at the door, 400);
a body it cannot bound, a NUL in a header or a second Host are refused, and nothing is made."""

import json
import socket
import ssl

import pytest

from door import TlsService


@pytest.fixture
def tls_service(tmp_path, printers):
    service = TlsService(tmp_path, printers[:1])
    try:
        service.start()
        yield service.port, (tmp_path / "state" / "token").read_bytes().strip(), service.tls
    finally:
        service.stop()


def exchange(port, context, data):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as plain:
        with context.wrap_socket(plain, server_hostname="127.0.0.1") as connection:
            connection.sendall(data)
            reply = b""
            try:
                while b"\r\n\r\n" not in reply or not reply.rstrip().endswith(b"}"):
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
            except (socket.timeout, ssl.SSLError, OSError):
                pass
    assert reply.startswith(b"HTTP/1.1 "), reply[:80]
    return int(reply[9:12]), reply.partition(b"\r\n\r\n")[2]


def test_the_gate_refuses_what_it_cannot_frame_or_read_whole(tls_service, printers):
    port, token, context = tls_service
    auth = b"Authorization: Bearer " + token + b"\r\n"
    head = b"POST /v1/printers/p1/drawer HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    chunked = b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
    cases = [
        (head + b"Content-Length: 99999999\r\n" + chunked, 400, None),
        (head + b"Transfer-Encoding: Chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 401, None),
        (head + auth + chunked, 411, "Content-Length"),
        (head + auth + b"Content-Length: 99999999\r\n\r\n{}", 413, None),
        (head + auth + b"Content-Length: -1\r\n\r\n{}", 400, "Content-Length"),
        (head + auth + b"\r\n", 411, "Content-Length"),
        (head + auth + b"Idempotency-Key: a\x00b\r\nContent-Length: 2\r\n\r\n{}", 400, "Idempotency-Key"),
        (head + auth + b"Host: evil.example\r\nContent-Length: 2\r\n\r\n{}", 400, "Host"),
    ]
    for request, status, field in cases:
        got, body = exchange(port, context, request)
        assert got == status, (request, got, body)
        if field:
            assert json.loads(body)["error"]["field"] == field, (request, body)
    got, body = exchange(port, context, b"GET /v1/printers/p1/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + b"\r\n")
    assert (got, json.loads(body)["jobs"]) == (200, [])
    assert printers[0].documents() == []
