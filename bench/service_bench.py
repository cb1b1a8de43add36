#!/usr/bin/env python3
"""The print service's cost: a receipt through tarvikd (HTTP, the journal synced before every call,
the worker) against the same calls through libquenda.so loaded in this process, side by side in
one run; and the receipts per second of four printers against one.

Usage: bench/service_bench.py [--build build/linux] [--rounds 5] [--receipts 20] [--baud 9600] [--tmp DIR]
The virtual printers answer paced at --baud (0: at once). Prints a table; nothing is asserted."""

import argparse
import ctypes
import http.client
import json
import os
import re
import signal
import statistics
import subprocess
import tempfile
import threading
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]

DOCUMENT = {"header": ["BENCH"], "items": [
    {"name": "Chleb żytni", "quantity": 2, "unit": "szt", "price": "4.50", "rate": "A"},
    {"name": "Masło", "price": "7.99", "rate": "A"},
    {"name": "Woda", "quantity": 6, "price": "1.99", "rate": "B"}]}


def start_printer(build, folder, name, baud):
    link = folder / name
    process = subprocess.Popen([str(build / "tarvik-printer"), "--link", str(link), "--baud", str(baud)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not link.exists():
        time.sleep(0.02)
    return process, link


def start_service(build, folder, links):
    args = [str(build / "bin" / "tarvikd"), "--listen", "127.0.0.1:0", "--state", str(folder / "state")]
    config = folder / "bench.json"
    config.write_text(json.dumps({"status_interval_ms": 0, "queue_limit": 10000}))
    args += ["--config", str(config)]
    for n, link in enumerate(links):
        args += ["--printer", f"p{n + 1}=quenda:{link}"]
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(re.search(rb":(\d+)/v1", process.stdout.readline()).group(1))
    # The service makes its token in the state folder at its first start, before it listens.
    token = (folder / "state" / "token").read_text().strip()
    return process, (port, token)


def post(address, path, body, key):
    port, token = address
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("POST", path, json.dumps(body), {"Idempotency-Key": key, "Authorization": "Bearer " + token})
    response = connection.getresponse()
    answer = json.loads(response.read())
    connection.close()
    return response.status, answer


class Library:
    """libquenda.so with its Port pointed at a printer, making the calls a job recorded."""

    def __init__(self, build, folder, link):
        reg = folder / "user.reg"
        reg.write_text('Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n'
                       f'"Port"="{link}"\n')
        os.environ["TARVIK_USER_REG"] = str(reg)
        self.lib = ctypes.CDLL(str(build / "lib" / "libquenda.so.1"))

    # Text pairs each function takes; those a call leaves out go as a null pointer with length 0.
    PAIRS = {"FP_OPENRECEIPT": 3, "FP_ADDTORECEIPT": 6, "FP_CLOSERECEIPT": 4}

    def run(self, calls):
        for name, args in calls:
            texts = []
            for n in range(self.PAIRS[name]):
                data = args[n].encode("cp1250") if n < len(args) and args[n] is not None else None
                texts += [len(data) if data else 0, data]
            code = getattr(self.lib, name)(*texts)
            if code != 0:
                raise RuntimeError(f"{name} gave {code}")


def median_ms(samples):
    return statistics.median(samples) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(SOURCE / "build" / "linux"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--receipts", type=int, default=20)
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--tmp", default=None, help="where the journal and links live (/dev/shm: no disk syncs)")
    options = parser.parse_args()
    build = Path(options.build)
    processes = []
    with tempfile.TemporaryDirectory(dir=options.tmp) as temp:
        folder = Path(temp)
        try:
            printers = [start_printer(build, folder, f"printer{n}", options.baud) for n in range(5)]
            processes += [p for p, _ in printers]
            service, port = start_service(build, folder, [link for _, link in printers[:4]])
            processes.append(service)

            # The calls of the document as the service makes them, read from its own job.
            status, job = post(port, "/v1/printers/p1/receipts?wait=60", DOCUMENT, "bench-calls")
            assert job["state"] == "printed", job
            calls = [(c["call"], c["args"]) for c in job["calls"]]
            library = Library(build, folder, printers[4][1])

            # Side by side: rounds of N receipts through the library, then N through the service.
            lib_times, service_times = [], []
            serial = 0
            for _ in range(options.rounds):
                for _ in range(options.receipts):
                    start = time.perf_counter()
                    library.run(calls)
                    lib_times.append(time.perf_counter() - start)
                for _ in range(options.receipts):
                    serial += 1
                    start = time.perf_counter()
                    status, job = post(port, "/v1/printers/p1/receipts?wait=60", DOCUMENT, f"bench-{serial}")
                    service_times.append(time.perf_counter() - start)
                    assert job["state"] == "printed", job

            # Throughput: the same number of receipts on one printer, then spread over four; eight
            # clients keep the queues full either way.
            def throughput(printer_ids, count):
                keys = iter(range(count))
                lock = threading.Lock()

                def client():
                    while True:
                        with lock:
                            n = next(keys, None)
                        if n is None:
                            return
                        printer = printer_ids[n % len(printer_ids)]
                        status, job = post(port, f"/v1/printers/{printer}/receipts?wait=120", DOCUMENT,
                                           f"tp-{len(printer_ids)}-{n}")
                        assert job["state"] == "printed", job

                threads = [threading.Thread(target=client) for _ in range(8)]
                start = time.perf_counter()
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                return count / (time.perf_counter() - start)

            count = options.receipts * options.rounds
            one = throughput(["p1"], count)
            four = throughput(["p1", "p2", "p3", "p4"], count)
        finally:
            for process in processes:
                process.send_signal(signal.SIGTERM)
            for process in processes:
                process.wait()

    lib_ms, service_ms = median_ms(lib_times), median_ms(service_times)
    print(f"service bench: {len(calls)} calls a receipt, printers at {options.baud or 'unpaced'} baud, "
          f"{options.rounds} rounds x {options.receipts} receipts")
    print(f"  receipt through the library   median {lib_ms:8.2f} ms  mean {statistics.mean(lib_times) * 1000:8.2f} ms")
    print(f"  receipt through tarvikd       median {service_ms:8.2f} ms  mean {statistics.mean(service_times) * 1000:8.2f} ms")
    print(f"  service / library             {service_ms / lib_ms:8.3f}x (median)")
    print(f"  one printer                   {one:8.2f} receipts/s")
    print(f"  four printers                 {four:8.2f} receipts/s")
    print(f"  four / one                    {four / one:8.2f}x")


if __name__ == "__main__":
    main()
