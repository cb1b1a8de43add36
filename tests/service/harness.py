"""tarvikd and virtual printers for the service's tests: each test gets its own folder with
tarvik-printer processes on pseudo-terminals and a tarvikd on a loopback port it picked itself.

The binaries come from $TARVIK_BUILD (default: build/linux under the source tree)."""

import http.client
import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TARVIK_BUILD", SOURCE / "build" / "linux"))
PRINTER_BIN = BUILD / "tarvik-printer"
SERVICE_BIN = BUILD / "bin" / "tarvikd"


class VirtualPrinter:
    """tarvik-printer with a stable link, a journal of the paper and a control FIFO."""

    def __init__(self, folder: Path, name: str, model: int = 0):
        self.name = name
        self.model = model
        self.link = folder / name
        self.journal = folder / f"{name}.journal"
        self.control = folder / f"{name}.control"
        self.process = subprocess.Popen(
            [str(PRINTER_BIN), "--link", str(self.link), "--journal", str(self.journal),
             "--control", str(self.control), "--model", str(model)],
            stdout=subprocess.DEVNULL, stderr=open(folder / f"{name}.stderr", "wb"))
        deadline = time.time() + 10
        while not (self.link.exists() and self.control.exists()):
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError(f"tarvik-printer {name} did not start")
            time.sleep(0.02)

    def fault(self, line: str):
        """One line of the printer's fault language, carried out at once."""
        fd = os.open(self.control, os.O_WRONLY)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def power_cycle(self, seconds=10):
        """Switched off and on, back once its line is open again. A pseudo-terminal keeps the
        exclusive flag of a process that died holding it (a real device forgets it at the last
        close): this clears it. The line's device goes when the line closes and comes back when it
        opens, so neither step is left to a guessed sleep."""
        device = os.readlink(self.link)
        deadline = time.time() + seconds
        self.fault("hangup on")
        while os.path.exists(device):
            if time.time() > deadline:
                raise RuntimeError(f"tarvik-printer {self.name} never closed its line")
            time.sleep(0.01)
        self.fault("hangup off")
        while not os.path.exists(self.link):
            if time.time() > deadline:
                raise RuntimeError(f"tarvik-printer {self.name} never opened its line again")
            time.sleep(0.01)

    def documents(self):
        """Every finished document on the paper, in order."""
        if not self.journal.exists():
            return []
        text = self.journal.read_text(encoding="utf-8", errors="replace")
        return [part for part in re.split(r"^==== .* ====\n", text, flags=re.M) if part.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def fiscal_receipts(documents, tag):
    """The receipts on the paper that carry this header tag and were not cancelled."""
    return [d for d in documents if f"\n{tag}\n" in "\n" + _centred(d) and "PARAGON ANULOWANY" not in d]


def cancelled_receipts(documents, tag):
    return [d for d in documents if f"\n{tag}\n" in "\n" + _centred(d) and "PARAGON ANULOWANY" in d]


def _centred(document):
    # Header lines are centred on the 40 columns of the roll.
    return "\n".join(line.strip() for line in document.splitlines()) + "\n"


def total_on_paper(document):
    match = re.search(r"^SUMA PLN +([0-9 ]+,[0-9]{2})$", document, flags=re.M)
    return match.group(1).replace(" ", "").replace(",", ".") if match else None


class Service:
    """tarvikd over given printers; start() again after kill() is a restart on the same journal."""

    def __init__(self, folder: Path, printers, extra=()):
        self.folder = folder
        self.printers = printers
        self.extra = list(extra)
        self.process = None
        self.port = None
        self.starts = 0

    def start(self):
        args = [str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(self.folder / "state")]
        for p in self.printers:
            args += ["--printer", f"{p.name}={p.model}:{p.link}"]
        args += self.extra
        self.starts += 1
        log = open(self.folder / "tarvikd.stderr", "ab")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=log)
        line = self.process.stdout.readline().decode()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/v1", line)
        if not match:
            raise RuntimeError(f"tarvikd did not start: {line!r}")
        self.port = int(match.group(1))

    def kill(self):
        """SIGKILL: no chance to finish anything."""
        self.process.kill()
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def request(self, method, path, body=None, headers=None, timeout=120):
        """(status, headers, parsed JSON or raw bytes) of one request on a fresh connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            if isinstance(body, str):
                body = body.encode("utf-8")
            headers = dict(headers or {})
            # ops: the service's token, made at its first start in the state folder.
            token = self.folder / "state" / "token"
            if token.exists() and "Authorization" not in headers:
                headers["Authorization"] = "Bearer " + token.read_text().strip()
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            raw = response.read()
            try:
                parsed = json.loads(raw)
            except ValueError:
                parsed = raw
            return response.status, dict(response.getheaders()), parsed
        finally:
            connection.close()

    def receipt(self, printer, key, document, wait=None):
        path = f"/v1/printers/{printer}/receipts" + (f"?wait={wait}" if wait is not None else "")
        return self.request("POST", path, document, {"Idempotency-Key": key, "Content-Type": "application/json"})

    def job(self, job_id):
        return self.request("GET", f"/v1/jobs/{job_id}")[2]


def receipt_document(tag, rng):
    """A small receipt whose first header line is the tag, and its total in złoty as text."""
    items = []
    total = 0
    for n in range(rng.randint(1, 3)):
        grosze = rng.randint(1, 5000)
        total += grosze
        items.append({"name": f"Towar {n}", "price": f"{grosze // 100}.{grosze % 100:02d}", "rate": "A"})
    return {"header": [tag], "items": items}, f"{total // 100}.{total % 100:02d}"
