"""Raw-socket clients for the door's tests: requests framed by hand, slow or cut short, and the
reply read with a time limit."""

import re
import socket
import time


def exchange(port, data, timeout=5.0, shut_write=False):
    """(status, head, body) of the reply to raw bytes, or None when none came within the time."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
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
    except (socket.timeout, ConnectionResetError):
        pass
    if not reply.startswith(b"HTTP/1.1 "):
        return None
    return int(reply[9:12]), head.decode("latin-1"), body


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0
