"""The contract's own check: exchanges that keep to tarvikd/openapi.json pass, and each way of breaking
it is named; and the hook really checks the tests' requests to a running tarvikd."""

import copy
import json

import pytest

import api_contract
from api_contract import CONTRACT, Contract, ContractViolation

JSON = {"Content-Type": "application/json"}
JOB = {"id": "7", "url": "/v1/jobs/7", "printer": "p1", "kind": "receipt", "state": "printed", "attempts": 1,
       "reason": "every call succeeded", "idempotency_key": "k1",
       "calls": [{"attempt": 1, "call": "FP_OPENRECEIPT", "args": [None, None, None], "sent": "2026-12-13T03:50:47.936Z",
                  "result": 0, "message": "", "answered": "2026-12-13T03:50:47.943Z"}],
       "created": "2026-12-13T03:50:47.925Z", "started": "2026-12-13T03:50:47.936Z", "finished": "2026-12-13T03:50:47.948Z"}
RECEIPT = {"items": [{"name": "Chleb", "price": "4.50", "rate": "A"}]}
KEY = {"Idempotency-Key": "k1"}


def error(status, code, field=None):
    body = {"error": {"status": status, "code": code, "message": "why"}}
    if field:
        body["error"]["field"] = field
    return body


def with_job(**changes):
    job = dict(JOB, **changes)
    return {key: value for key, value in job.items() if value is not None}


# (what, method, target, request headers, request body, status, answer headers, answer, the problem named or None)
CASES = [
    ("a printed receipt", "POST", "/v1/printers/p1/receipts?wait=10", KEY, RECEIPT, 200,
     dict(JSON, Location="/v1/jobs/7"), JOB, None),
    ("a job without its reason", "POST", "/v1/printers/p1/receipts", KEY, RECEIPT, 202,
     dict(JSON, Location="/v1/jobs/7"), with_job(state="queued", reason=None), "'reason' is a required property"),
    ("a job without Location", "GET", "/v1/jobs/7", {}, None, 200, JSON, JOB, "the header Location is missing"),
    ("202 for a settled job", "GET", "/v1/jobs/7", {}, None, 202, dict(JSON, Location="/v1/jobs/7"), JOB,
     "is not one of"),
    ("a receipt in a state of other jobs", "GET", "/v1/jobs/7", {}, None, 200, dict(JSON, Location="/v1/jobs/7"),
     with_job(state="done"), "is not one of"),
    ("an answered call without its message", "GET", "/v1/jobs/7", {}, None, 200, dict(JSON, Location="/v1/jobs/7"),
     with_job(calls=[{k: v for k, v in JOB["calls"][0].items() if k != "message"}]), "'message' is a required property"),
    ("a receipt accepted without its key", "POST", "/v1/printers/p1/receipts", {}, RECEIPT, 202,
     dict(JSON, Location="/v1/jobs/7"), with_job(state="queued"), "header parameter Idempotency-Key is required"),
    ("a receipt accepted with an unknown key", "POST", "/v1/printers/p1/receipts", KEY, dict(RECEIPT, tip=1), 200,
     dict(JSON, Location="/v1/jobs/7"), JOB, "accepted a request the description does not allow"),
    ("a report accepted with wait=-1", "POST", "/v1/printers/p1/reports?wait=-1", {}, {"type": "daily"}, 200,
     dict(JSON, Location="/v1/jobs/7"), with_job(kind="report", state="done"), "query parameter wait"),
    ("the refusal of a bad document", "POST", "/v1/printers/p1/receipts", KEY, dict(RECEIPT, tip=1), 400, JSON,
     error(400, "bad_document", "tip"), None),
    ("an error whose status is not the answer's", "POST", "/v1/printers/p1/receipts", KEY, RECEIPT, 400, JSON,
     error(404, "bad_document", "items"), "error.status 404 is not the HTTP status"),
    ("an error code the operation does not send", "GET", "/v1/printers/p1", {}, None, 404, JSON,
     error(404, "unknown_job"), "'unknown_printer' was expected"),
    ("an error with a key too many", "GET", "/v1/printers/p1", {}, None, 404, JSON,
     {"error": dict(error(404, "unknown_printer")["error"], hint="x")}, "Additional properties are not allowed"),
    ("a full queue without Retry-After", "POST", "/v1/printers/p1/drawer", {}, None, 503, JSON,
     error(503, "queue_full"), "the header Retry-After is missing"),
    ("a status the operation does not have", "GET", "/v1/printers", {}, None, 409, JSON, error(409, "key_reused"),
     "'bad_request', 'origin_not_allowed'"),
    ("an unknown path answered", "GET", "/v1/printer", {}, None, 200, JSON, {}, "the status is not described"),
    ("an unknown path refused", "GET", "/v2/printers", {}, None, 404, JSON, error(404, "not_found"), None),
    ("a job id the route does not take", "GET", "/v1/jobs/abc", {}, None, 404, JSON, error(404, "not_found"), None),
    ("the token asked for", "GET", "/metrics", {}, None, 401, dict(JSON, **{"WWW-Authenticate": 'Bearer realm="tarvikd"'}),
     error(401, "token_required"), None),
    ("metrics as JSON", "GET", "/metrics", {}, None, 200, JSON, {}, "the media type 'application/json' is not one of"),
    ("a preflight", "OPTIONS", "/v1/printers/p1/receipts", {}, None, 204, {}, b"", None),
]


@pytest.mark.parametrize("what,method,target,headers,body,status,answer_headers,answer,problem", CASES,
                         ids=[case[0] for case in CASES])
def test_the_check_names_what_breaks_the_description(what, method, target, headers, body, status, answer_headers,
                                                     answer, problem):
    body = json.dumps(body) if isinstance(body, dict) else body
    answer = json.dumps(answer).encode() if isinstance(answer, dict) else answer
    problems = CONTRACT.check(method, target, headers, body, status, answer_headers, answer)
    if problem is None:
        assert problems == []
    else:
        assert any(problem in line for line in problems), problems


def test_the_hook_checks_the_tests_own_requests(rig, monkeypatch):
    service, _ = rig
    assert service.request("GET", "/v1/printers")[0] == 200
    stricter = copy.deepcopy(CONTRACT.document)
    stricter["components"]["schemas"]["Printer"]["required"].append("colour")
    monkeypatch.setattr(api_contract, "CONTRACT", Contract(stricter))
    with pytest.raises(ContractViolation, match="'colour' is a required property"):
        service.request("GET", "/v1/printers")
    api_contract._broken.clear()  # seen here on purpose: not this test's failure
