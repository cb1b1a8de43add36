"""A web till on another origin: only the listed origins get CORS answers, Chrome's private-network
preflight is answered for them, a foreign origin is refused whatever it carries; and the same API
over HTTPS with a certificate made here."""

import http.client
import json
import re
import ssl
import subprocess

import pytest

from harness import SERVICE_BIN

POS = "https://pos.example.com"
RECEIPT = {"header": ["CORS"], "items": [{"name": "Woda", "price": "2.00", "rate": "B"}]}


def raw(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


def preflight(origin, private_network=True):
    headers = {"Origin": origin, "Access-Control-Request-Method": "POST",
               "Access-Control-Request-Headers": "authorization,content-type,idempotency-key"}
    if private_network:
        headers["Access-Control-Request-Private-Network"] = "true"
    return headers


@pytest.mark.parametrize("options,origin,status,allowed", [
    ((), POS, 403, False),                                      # nothing is allowed by default
    (("--allow-origin", POS), POS, 204, True),
    (("--allow-origin", POS), "https://pos.example.com.evil.example", 403, False),
    (("--allow-origin", POS), "http://pos.example.com", 403, False),  # another scheme is another origin
    (("--allow-origin", POS), "null", 403, False),
])
def test_preflight(start, options, origin, status, allowed):
    service = start(*options)
    code, headers, _ = raw(service.port, "OPTIONS", "/v1/printers/p1/receipts", headers=preflight(origin))
    assert code == status
    assert (headers.get("access-control-allow-origin") == origin) == allowed
    assert (headers.get("access-control-allow-private-network") == "true") == allowed
    if allowed:
        assert "idempotency-key" in headers["access-control-allow-headers"].lower()
        assert "authorization" in headers["access-control-allow-headers"].lower()


def test_a_listed_origin_prints_and_reads_the_answer(start, printers):
    service = start("--allow-origin", POS)
    token = (service.folder / "state" / "token").read_text().strip()
    headers = {"Origin": POS, "Authorization": f"Bearer {token}", "Idempotency-Key": "cors-1",
               "Content-Type": "application/json"}
    code, answer, body = raw(service.port, "POST", "/v1/printers/p1/receipts?wait=30", json.dumps(RECEIPT), headers)
    assert (code, json.loads(body)["state"]) == (200, "printed")
    assert answer["access-control-allow-origin"] == POS
    assert "location" in answer["access-control-expose-headers"].lower()
    # Another origin with the same valid token: refused before the route, nothing printed.
    headers.update({"Origin": "https://other.example.com", "Idempotency-Key": "cors-2"})
    code, answer, _ = raw(service.port, "POST", "/v1/printers/p1/receipts?wait=30", json.dumps(RECEIPT), headers)
    assert code == 403
    assert "access-control-allow-origin" not in answer
    assert len(printers[0].documents()) == 1


@pytest.mark.parametrize("settings,message", [
    ({"allow_origins": ["https://pos.example.com/till"]}, "allow_origins"),
    ({"allow_origins": "https://pos.example.com"}, "allow_origins"),
    ({"open_reads": "yes"}, "open_reads"),
    ({"tls_cert": "/etc/ssl/x.pem"}, "certificate and its key"),
])
def test_shop_settings_that_do_not_fit_are_refused(tmp_path, settings, message):
    config = tmp_path / "tarvikd.json"
    config.write_text(json.dumps(dict(settings, printers=[{"id": "p1", "model": "quenda", "port": "/dev/null"}],
                                      state_dir=str(tmp_path / "state"), listen="127.0.0.1:0")))
    result = subprocess.run([str(SERVICE_BIN), "--config", str(config)], capture_output=True, timeout=30)
    assert result.returncode == 2
    assert message.encode() in result.stderr


def test_https_with_a_certificate_made_here(tmp_path, printers):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    process = subprocess.Popen([str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(tmp_path / "state"),
                                "--printer", f"p1=0:{printers[0].link}", "--tls-cert", str(cert), "--tls-key", str(key)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = process.stdout.readline().decode()
        port = int(re.search(r"https://127\.0\.0\.1:(\d+)/v1", line).group(1))
        token = (tmp_path / "state" / "token").read_text().strip()
        context = ssl.create_default_context(cafile=str(cert))
        connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
        connection.request("POST", "/v1/printers/p1/receipts?wait=30", json.dumps(RECEIPT),
                           {"Authorization": f"Bearer {token}", "Idempotency-Key": "tls-1"})
        response = connection.getresponse()
        assert (response.status, json.loads(response.read())["state"]) == (200, "printed")
        connection.close()
        assert len(printers[0].documents()) == 1
        # Plain HTTP on the HTTPS port gets no answer of the API.
        with pytest.raises((http.client.HTTPException, ConnectionError, OSError)):
            raw(port, "GET", "/v1/printers")
    finally:
        process.terminate()
        process.wait(30)
