"""GET /v1/events: Server-Sent Events with every printer first, then each job change as JSON up to
its outcome; a stream beyond the allowed number is refused with 503."""

import http.client
import json
import time


def open_stream(service):
    token = (service.folder / "state" / "token").read_text().strip()
    connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=10)
    connection.request("GET", "/v1/events", headers={"Authorization": f"Bearer {token}"})
    return connection, connection.getresponse()


def events(response, until, seconds=20):
    """(type, data) pairs read from the stream until until(type, data) holds."""
    seen, kind, deadline = [], None, time.time() + seconds
    while time.time() < deadline:
        line = response.fp.readline().decode().rstrip("\n")
        if line.startswith("event: "):
            kind = line[7:]
        elif line.startswith("data: "):
            seen.append((kind, json.loads(line[6:])))
            if until(*seen[-1]):
                return seen
    raise AssertionError(f"not seen in time; got {seen}")


def test_the_stream_carries_printers_then_each_job_change(start):
    service = start()
    connection, response = open_stream(service)
    assert response.status == 200
    assert response.getheader("Content-Type").startswith("text/event-stream")
    first = events(response, lambda kind, data: kind == "printer" and data["id"] == "p2")
    assert [data["id"] for kind, data in first if kind == "printer"][:2] == ["p1", "p2"]
    job = service.receipt("p1", "sse-1", {"header": ["SSE"], "items": [{"name": "Ser", "price": "3.00", "rate": "A"}]})[2]
    seen = events(response, lambda kind, data: kind == "job" and data["id"] == job["id"] and data["state"] == "printed")
    states = [data["state"] for kind, data in seen if kind == "job" and data["id"] == job["id"]]
    # A job's event carries the job as the journal holds it when the change is looked at: changes
    # that come faster than that are seen at their latest, always in order, ending printed.
    order = ["queued", "printing", "printed"]
    assert states[-1] == "printed" and states == sorted(states, key=order.index), states
    assert [call["call"] for call in seen[-1][1]["calls"]] == ["FP_OPENRECEIPT", "FP_ADDTORECEIPT", "FP_CLOSERECEIPT"]
    connection.close()


def test_streams_beyond_the_limit_are_refused(tmp_path, start):
    config = tmp_path / "limits.json"
    config.write_text(json.dumps({"event_clients": 2}))
    service = start("--config", str(config))
    open_streams = [open_stream(service) for _ in range(2)]
    assert [response.status for _, response in open_streams] == [200, 200]
    connection, response = open_stream(service)
    assert response.status == 503
    assert response.getheader("Retry-After")
    connection.close()
    for connection, _ in open_streams:
        connection.close()
