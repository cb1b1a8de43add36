"""A web till's site over HTTPS on its own loopback origin: the page of pos/ and the client module
clients/js/tarvik.js, with a certificate for 127.0.0.1 made by openssl. Chromium is told to trust
it by the hash of its public key."""

import base64
import hashlib
import http.server
import ssl
import subprocess
import threading
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
FILES = {
    "/": (Path(__file__).resolve().parent / "pos" / "index.html", "text/html; charset=utf-8"),
    "/tarvik.js": (SOURCE / "clients" / "js" / "tarvik.js", "text/javascript; charset=utf-8"),
}


class _Files(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0].split("#")[0]
        if path not in FILES:
            self.send_error(404)
            return
        file, kind = FILES[path]
        body = file.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class PosSite:
    def __init__(self, folder: Path):
        cert, key = folder / "pos-cert.pem", folder / "pos-key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key),
                        "-out", str(cert)], check=True, capture_output=True, timeout=60)
        der = ssl.PEM_cert_to_DER_cert(cert.read_text())
        public_key = subprocess.run(["openssl", "x509", "-inform", "DER", "-pubkey", "-noout"], input=der,
                                    check=True, capture_output=True, timeout=30).stdout
        spki = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=public_key,
                              check=True, capture_output=True, timeout=30).stdout
        self.spki_hash = base64.b64encode(hashlib.sha256(spki).digest()).decode()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(cert), str(key))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Files)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.origin = f"https://127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def trust_flags(self):
        return [f"--ignore-certificate-errors-spki-list={self.spki_hash}"]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
