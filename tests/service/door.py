"""Raw-socket clients for the door's tests: requests framed by hand, slow or cut short, and the
reply read with a time limit; over plain TCP or over TLS (a tarvikd with a certificate made here)."""

import re
import socket
import ssl
import subprocess
import time

from harness import SERVICE_BIN, Service


def connect(port, timeout=5.0, source="127.0.0.1", tls=None):
    """A connection to the service, through a finished TLS handshake when tls (an SSLContext) is given."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
    return tls.wrap_socket(connection, server_hostname="127.0.0.1") if tls else connection


def exchange(port, data, timeout=5.0, shut_write=False, tls=None):
    """(status, head, body) of the reply to raw bytes, or None when none came within the time."""
    with connect(port, timeout, tls=tls) as connection:
        try:
            connection.sendall(data)
            if shut_write:
                connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the service may answer and close before it has read everything
        return read_reply(connection, timeout)


def read_reply(connection, timeout=5.0):
    deadline = time.monotonic() + timeout
    reply = b""
    try:
        while b"\r\n\r\n" not in reply:
            connection.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = connection.recv(65536)
            if not chunk:
                break
            reply += chunk
        head, _, body = reply.partition(b"\r\n\r\n")
        match = re.search(rb"\r\nContent-Length: *(\d+)", head, flags=re.I)
        length = int(match.group(1)) if match else 0
        while len(body) < length:
            connection.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = connection.recv(65536)
            if not chunk:
                break
            body += chunk
    except (socket.timeout, ConnectionResetError, ssl.SSLError):
        pass
    if not reply.startswith(b"HTTP/1.1 "):
        return None
    return int(reply[9:12]), head.decode("latin-1"), body


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class TlsService(Service):
    """tarvikd speaking HTTPS only, with a certificate for 127.0.0.1 made by openssl in its folder;
    tls is a client context that trusts it."""

    def __init__(self, folder, printers, extra=()):
        cert, key = folder / "cert.pem", folder / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key),
                        "-out", str(cert)], check=True, capture_output=True, timeout=60)
        super().__init__(folder, printers, extra=["--tls-cert", str(cert), "--tls-key", str(key), *extra])
        self.tls = ssl.create_default_context(cafile=str(cert))

    def start(self):
        args = [str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(self.folder / "state")]
        for p in self.printers:
            args += ["--printer", f"{p.name}={p.model}:{p.link}"]
        self.process = subprocess.Popen(args + self.extra, stdout=subprocess.PIPE,
                                        stderr=open(self.folder / "tarvikd.stderr", "ab"))
        line = self.process.stdout.readline().decode()
        match = re.search(r"https://127\.0\.0\.1:(\d+)/v1", line)
        if not match:
            raise RuntimeError(f"tarvikd did not start: {line!r}")
        self.port = int(match.group(1))
