"""Requests the service must refuse: without the token, over the size limits, out of the page's
files, from a foreign Host or origin; and where it must not listen. Nothing refused reaches a
printer."""

import http.client
import os
import stat
import subprocess

import pytest

from harness import SERVICE_BIN

RECEIPT = {"header": ["SEC"], "items": [{"name": "Chleb", "price": "1.00", "rate": "A"}]}


def token_of(service):
    return (service.folder / "state" / "token").read_text().strip()


def raw(service, method, path, body=None, headers=None):
    """One request without the harness's token."""
    connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


@pytest.mark.parametrize("method,path,body,authorization", [
    ("POST", "/v1/printers/p1/receipts", RECEIPT, None),
    ("POST", "/v1/printers/p1/receipts", RECEIPT, "Bearer wrong"),
    ("POST", "/v1/printers/p1/receipts", RECEIPT, "Basic dGFydmlrOnRhcnZpaw=="),
    ("POST", "/v1/printers/p1/receipts", RECEIPT, "Bearer "),
    ("POST", "/v1/printers/p1/drawer", None, None),
    ("POST", "/v1/printers/p1/reports", {"type": "daily"}, None),
    ("POST", "/v1/printers/p1/display", {"action": "clear"}, None),
    ("POST", "/v1/jobs/1/resolve", {"outcome": "printed"}, None),
    ("GET", "/v1/printers", None, None),
    ("GET", "/v1/jobs/1", None, None),
    ("GET", "/v1/events", None, None),
    ("GET", "/metrics", None, None),
    ("GET", "//v1/printers", None, None),      # not a page file: asks for the token like the rest
    ("GET", "/nothing-here", None, None),
])
def test_without_the_token_nothing_is_done(start, printers, method, path, body, authorization):
    service = start()
    headers = {"Idempotency-Key": "sec-1", "Content-Type": "application/json"}
    if authorization is not None:
        headers["Authorization"] = authorization
    status, response_headers, payload = raw(service, method, path, body and __import__("json").dumps(body), headers)
    assert status == 401, payload
    assert response_headers.get("WWW-Authenticate", "").startswith("Bearer")
    assert b'"token_required"' in payload
    # The same receipt with the token prints, and is the only one on the paper.
    status, _, job = service.receipt("p1", "sec-ok", RECEIPT, wait=30)
    assert (status, job["state"]) == (200, "printed")
    assert len(printers[0].documents()) == 1


def test_the_token_file_is_private_made_once_and_shown_once(start, tmp_path):
    service = start()
    token_file = tmp_path / "state" / "token"
    assert stat.S_IMODE(token_file.stat().st_mode) == 0o600
    token = token_of(service)
    assert len(token) == 64
    assert service.request("GET", "/v1/printers")[0] == 200  # listening: a stop now is not lost
    service.stop()
    service.start()  # the same state folder: the same token, not shown again
    assert token_of(service) == token
    log = (tmp_path / "tarvikd.stderr").read_text()
    assert log.count(token) == 1
    assert service.request("GET", "/v1/printers")[0] == 200
    service.stop()
    os.chmod(token_file, 0o644)  # readable by others: the service will not start on it
    result = subprocess.run([str(SERVICE_BIN), "--state", str(tmp_path / "state"), "--printer", "p1=0:/dev/null",
                             "--listen", "127.0.0.1:0"], capture_output=True, timeout=30)
    assert result.returncode != 0
    assert b"chmod 600" in result.stderr


def test_open_reads_answer_loopback_without_the_token(start):
    service = start("--open-reads")
    assert raw(service, "GET", "/v1/printers")[0] == 200
    assert raw(service, "GET", "/v1/printers/p1/jobs")[0] == 200
    # Reads only: printing still needs the token.
    assert raw(service, "POST", "/v1/printers/p1/drawer")[0] == 401


@pytest.mark.parametrize("what,request_line,expected", [
    ("body over the limit", ("POST", "/v1/printers/p1/receipts", "x" * (64 * 1024 + 1)), 413),
    ("address over the limit", ("GET", "/v1/printers?" + "a" * 9000, None), 414),
])
def test_size_limits(start, printers, what, request_line, expected):
    service = start()
    method, path, body = request_line
    status, _, _ = service.request(method, path, body, {"Idempotency-Key": "big", "Content-Type": "application/json"})
    assert status == expected, what
    assert printers[0].documents() == []


def test_a_header_over_the_limit_is_refused(start):
    service = start()
    status, _, _ = raw(service, "GET", "/", headers={"X-Filler": "y" * 9000})
    assert status in (400, 431)


@pytest.mark.parametrize("path", [
    "/../../../../etc/passwd",
    "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
    "/..%2f..%2f..%2fetc%2fpasswd",
    "/index.html/../../../etc/passwd",
    "/....//....//etc/passwd",
    "/index%2ehtml%00",
    "/indexXhtml",
])
def test_page_files_cannot_be_escaped(start, path):
    service = start()
    # Without the token a path that is not a page file is not even looked up; with it, no route.
    assert raw(service, "GET", path)[0] in (400, 401), path
    status, _, payload = raw(service, "GET", path, headers={"Authorization": f"Bearer {token_of(service)}"})
    assert status in (400, 404), path
    assert b"root:" not in payload
    assert raw(service, "GET", "/")[0] == 200


@pytest.mark.parametrize("host", ["evil.example", "evil.example:8420", "10.0.0.5", "127.0.0.1.nip.io"])
def test_a_foreign_host_name_is_refused(start, host):
    # A page whose name an attacker pointed at 127.0.0.1 (DNS rebinding) sends its own name.
    service = start("--open-reads")
    status, _, payload = raw(service, "GET", "/v1/printers", headers={"Host": host})
    assert status == 421, payload


@pytest.mark.parametrize("listen", ["0.0.0.0:0", "[::]:0", "192.0.2.1:0", "example.com:0"])
def test_it_listens_beyond_loopback_only_when_told(tmp_path, listen):
    result = subprocess.run([str(SERVICE_BIN), "--state", str(tmp_path / "state"), "--printer", "p1=0:/dev/null",
                             "--listen", listen], capture_output=True, timeout=30)
    assert result.returncode == 2
    assert b"--allow-remote" in result.stderr


# ---- Whatever a request's framing, the door asks for the token, Host and origin ---------------

from door import exchange  # noqa: E402

FRAMINGS = [
    b"Content-Length: 99999999\r\n",
    b"Content-Length: 18446744073709551616\r\n",
    b"Content-Length: -1\r\n",
    b"Content-Length:  99999999\r\n",
    b"Transfer-Encoding: Chunked\r\n",
    b"Transfer-Encoding: chunked\r\n",
    b"Content-Length: 99999999\r\nTransfer-Encoding: Chunked\r\n",
]
CHUNKED_BODY = b"2\r\n{}\r\n0\r\n\r\n"


@pytest.mark.parametrize("framing", FRAMINGS)
def test_no_framing_walks_around_the_door(start, printers, framing):
    service = start()
    for method, path in [("POST", "/v1/printers/p1/receipts"), ("POST", "/v1/printers/p1/drawer"),
                         ("POST", "/v1/jobs/1/resolve"), ("GET", "/v1/printers"), ("GET", "/metrics")]:
        for extra in (b"", b"Host: evil.example\r\nOrigin: http://evil.example\r\n"):
            host = b"" if extra else b"Host: 127.0.0.1\r\n"
            request = (method.encode() + b" " + path.encode() + b" HTTP/1.1\r\n" + host + extra +
                       b"Idempotency-Key: frame-1\r\n" + framing + b"\r\n" + CHUNKED_BODY)
            reply = exchange(service.port, request, timeout=3)
            assert reply is not None, (path, framing, extra)
            status, head, body = reply
            assert status in (400, 401, 403, 411, 413, 421, 501), (path, framing, extra, status, body)
            assert b"printers" not in body and b"tarvikd_" not in body
    status, _, answer = service.request("GET", "/v1/printers/p1/jobs")
    assert (status, answer["jobs"]) == (200, [])
    assert printers[0].documents() == []


@pytest.mark.parametrize("hosts", [
    [b"127.0.0.1:{port}@evil.example"], [b"127.0.0.1:{port}.evil.example"], [b"[::1]evil.example"],
    [b"127.0.0.1:{port}", b"evil.example"], [b"127.0.0.1:{port}", b"127.0.0.1:{port}"], [b"127.0.0.1:99999"],
    [b"127.0.0.1:"], [b"[::1"], [b"127.0.0.1 evil.example"],
])
def test_a_malformed_or_second_host_is_refused(start, hosts):
    service = start("--open-reads")
    lines = b"".join(b"Host: " + host.replace(b"{port}", str(service.port).encode()) + b"\r\n" for host in hosts)
    reply = exchange(service.port, b"GET /v1/printers HTTP/1.1\r\n" + lines + b"\r\n")
    assert reply is not None and reply[0] == 400, (hosts, reply)
    assert __import__("json").loads(reply[2])["error"]["field"] == "Host"


def test_log_lines_carry_no_control_characters(start, tmp_path):
    # An unauthenticated client chooses the path, the Host and the origin that a refusal logs.
    service = start()
    exchange(service.port, b"GET /x%1b[2J%07 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    exchange(service.port, b"GET /v1/printers HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://a\x1b]0;x\x07\r\n\r\n")
    exchange(service.port, b"GET /v1/printers HTTP/1.1\r\nHost: evil\x1b[31m.example\r\n\r\n")
    assert service.request("GET", "/v1/printers")[0] == 200
    log = (tmp_path / "tarvikd.stderr").read_bytes()
    assert b"refused" in log
    assert not [c for c in log if (c < 0x20 and c != 0x0A) or c == 0x7F], log[-600:]
    assert b"\\x1b" in log.lower()
