"""The API's description (tarvikd/openapi.json) as a contract over every exchange the tests have with a
tarvikd: the operation is found from the method and the path, and the answer must be one the
description allows (its status, required headers, media type and, for JSON, the body against its
schema; an event stream's data, as the test reads it, against the schema of its event type). A request the description does not allow must not be accepted (no 2xx).

watch(Service) hooks http.client for the tarvikd processes that Service starts; the fixture
`api_contract` (autouse where a conftest imports it) fails the test whose exchange broke the contract,
also when the test caught the error itself."""

import http.client
import io
import json
import math
import re
import threading
from pathlib import Path
from urllib.parse import parse_qsl, unquote

import jsonschema
import pytest

DESCRIPTION = Path(__file__).resolve().parents[2] / "tarvikd" / "openapi.json"
METHODS = ("get", "put", "post", "delete", "options", "head", "patch", "trace")

# A browser's CORS preflight is answered by the door on any path.
PREFLIGHT = {"204": {"description": "the preflight's answer"}, "default": {"$ref": "#/components/responses/Refused"}}
# A path or method that no operation names.
NO_OPERATION = {"401": {"$ref": "#/components/responses/TokenRequired"}, "404": {"$ref": "#/components/responses/NoRoute"},
                "default": {"$ref": "#/components/responses/Refused"}}


class ContractViolation(AssertionError):
    pass


class Contract:
    def __init__(self, document):
        self.document = document
        # Schemas taken out of the document keep resolving their "#/components/..." in it.
        root = jsonschema.Draft202012Validator(document)
        self._validator = lambda schema: root.evolve(schema=schema)
        self.operations = []  # (compiled path, template, method, operation, path parameters)
        for template, item in document["paths"].items():
            pattern = re.sub(r"\\\{(\w+)\\\}", r"(?P<\1>[^/]+)", re.escape(template))
            for method in METHODS:
                if method in item:
                    parameters = self.parameters(item, item[method])
                    self.operations.append((re.compile(pattern + r"\Z"), template, method, item[method], parameters))

    def deref(self, node):
        while isinstance(node, dict) and "$ref" in node:
            node = self.pointer(node["$ref"])
        return node

    def pointer(self, ref):
        if not ref.startswith("#/"):
            raise KeyError(ref)
        node = self.document
        for part in ref[2:].split("/"):
            part = part.replace("~1", "/").replace("~0", "~")
            node = node[int(part)] if isinstance(node, list) else node[part]
        return node

    def parameters(self, item, operation):
        found = {}
        for parameter in item.get("parameters", []) + operation.get("parameters", []):
            parameter = self.deref(parameter)
            found[(parameter["in"], parameter["name"].lower())] = parameter
        return found

    def errors(self, schema, value):
        return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}"
                for e in self._validator(schema).iter_errors(value)]

    def operation(self, method, path):
        """(template, operation, parameters) of the operation that answers, or None."""
        method = "get" if method == "HEAD" else method.lower()
        for pattern, template, wanted, operation, parameters in self.operations:
            match = pattern.match(path)
            if not match or wanted != method:
                continue
            values = {name: unquote(value) for name, value in match.groupdict().items()}
            if all(not self.errors(parameters[("path", name)]["schema"], value) for name, value in values.items()):
                return template, operation, parameters
        return None

    def request_problems(self, operation, parameters, query, headers, body):
        """What in the request the description does not allow."""
        problems = []
        given = dict(parse_qsl(query, keep_blank_values=True))
        sent = {name.lower(): value for name, value in headers.items()}
        for (place, name), parameter in parameters.items():
            if place == "path":
                continue
            value = given.get(parameter["name"]) if place == "query" else sent.get(name)
            if value is None:
                if parameter.get("required"):
                    problems.append(f"{place} parameter {parameter['name']} is required")
                continue
            value = coerce(self.deref(parameter["schema"]), value)
            problems += [f"{place} parameter {parameter['name']}: {e}" for e in self.errors(parameter["schema"], value)]
        described = self.deref(operation.get("requestBody"))
        if isinstance(body, str):
            body = body.encode()
        if not body:
            if described and described.get("required"):
                problems.append("the body is required")
            return problems
        if not described:
            return problems + ["the operation takes no body"]
        try:
            document = json.loads(body)
        except (ValueError, UnicodeDecodeError):
            return problems + ["the body is not JSON"]
        schema = described["content"]["application/json"]["schema"]
        return problems + [f"body {e}" for e in self.errors(schema, document)]

    def check(self, method, target, headers, body, status, answer_headers, answer):
        """Every way in which this exchange breaks the description; answer is None for a stream."""
        path, _, query = target.partition("?")
        found = self.operation(method, path)
        problems = []
        if method == "OPTIONS":
            responses = PREFLIGHT
        elif found is None:
            responses = NO_OPERATION
        else:
            _, operation, parameters = found
            responses = operation["responses"]
            request = self.request_problems(operation, parameters, query, headers, body)
            if 200 <= status < 300 and request:
                problems += ["accepted a request the description does not allow: " + "; ".join(request)]
        name = f"{method} {found[0] if found else path} -> {status}"
        # Every "default" here is a refusal: a success must be described as such.
        response = (responses.get(str(status)) or responses.get(f"{status // 100}XX")
                    or (responses.get("default") if status >= 400 else None))
        if response is None:
            return problems + [f"{name}: the status is not described"]
        response = self.deref(response)
        lower = {key.lower(): value for key, value in answer_headers.items()}
        for header, described in response.get("headers", {}).items():
            described = self.deref(described)
            value = lower.get(header.lower())
            if value is None:
                if described.get("required"):
                    problems.append(f"{name}: the header {header} is missing")
                continue
            problems += [f"{name}: header {header}: {e}" for e in self.errors(described["schema"], value)]
        content = response.get("content")
        media = lower.get("content-type", "").split(";")[0].strip().lower()
        if not content:
            if answer:
                problems.append(f"{name}: a body where none is described")
            return problems
        if media not in content:
            return problems + [f"{name}: the media type {media!r} is not one of {sorted(content)}"]
        if answer is None or method == "HEAD":
            return problems
        schema = content[media].get("schema", {})
        if media == "application/json":
            try:
                value = json.loads(answer)
            except ValueError:
                return problems + [f"{name}: the body is not JSON"]
            if isinstance(value, dict) and isinstance(value.get("error"), dict) and value["error"].get("status") != status:
                problems.append(f"{name}: error.status {value['error'].get('status')} is not the HTTP status")
        else:
            try:
                value = answer.decode("utf-8")
            except UnicodeDecodeError:
                return problems + [f"{name}: the text is not UTF-8"]
        return problems + [f"{name}: {e}" for e in self.errors(schema, value)]


def coerce(schema, text):
    """A query or header value as the type its schema names, or the text when it is not one."""
    kind = schema.get("type")
    try:
        if kind == "integer" and re.fullmatch(r"[+-]?[0-9]+", text):
            return int(text)
        if kind == "number":
            value = float(text)
            return value if math.isfinite(value) else text
    except ValueError:
        pass
    return text


CONTRACT = Contract(json.loads(DESCRIPTION.read_text(encoding="utf-8")))
_ports = set()           # the tarvikd processes that the tests started
_broken = []             # every violation seen since the running test began
_lock = threading.Lock()


class EventStream:
    """The stream's raw lines as the test reads them, each event's data checked against its type's schema."""

    def __init__(self, fp, target, events):
        self.fp, self.target, self.events, self.kind = fp, target, events, None

    def readline(self, *args):
        line = self.fp.readline(*args)
        text = line.decode("utf-8", "replace").rstrip("\r\n")
        if text.startswith("event: "):
            self.kind = text[7:]
        elif text.startswith("data: "):
            if self.kind not in self.events:
                _violated(f"GET {self.target}: the event type {self.kind!r} is not described")
            try:
                data = json.loads(text[6:])
            except ValueError:
                _violated(f"GET {self.target}: the data of a {self.kind} event is not JSON")
            problems = CONTRACT.errors(self.events[self.kind], data)
            if problems:
                _violated(f"GET {self.target}: a {self.kind} event breaks tarvikd/openapi.json:\n  " + "\n  ".join(problems))
        return line

    def __getattr__(self, name):
        return getattr(self.fp, name)


def _violated(message):
    with _lock:
        _broken.append(message)
    raise ContractViolation(message)


def _check(sent, response):
    method, target, headers, body = sent
    streaming = (response.getheader("Content-Type") or "").startswith("text/event-stream")
    if streaming and response.status == 200:
        found = CONTRACT.operation(method, target.partition("?")[0])
        media = found[1]["responses"]["200"]["content"]["text/event-stream"] if found else {}
        events = {kind: schema for kind, schema in media.get("x-event-data", {}).items() if kind != "description"}
        response.fp = EventStream(response.fp, target, events)
    answer = None
    if not streaming and method != "HEAD":
        answer = response.read()
        # The test reads the same bytes again.
        response.fp, response.length, response.chunked, response.will_close = io.BytesIO(answer), len(answer), False, True
    problems = CONTRACT.check(method, target, headers, body, response.status, dict(response.getheaders()), answer)
    if problems:
        _violated(f"{method} {target}: the answer breaks tarvikd/openapi.json:\n  " + "\n  ".join(problems))


def watch(service_class):
    """Checks every exchange with the tarvikd processes that service_class starts from now on."""
    if getattr(http.client.HTTPConnection, "_contract_watched", False):
        return
    start, request, getresponse = service_class.start, http.client.HTTPConnection.request, http.client.HTTPConnection.getresponse

    def started(self, *args, **kwargs):
        result = start(self, *args, **kwargs)
        with _lock:
            _ports.add(self.port)
        return result

    def requested(self, method, url, body=None, headers={}, **kwargs):  # noqa: B006 (http.client's own default)
        self._contract_sent = (method, url, dict(headers), body)
        return request(self, method, url, body, headers, **kwargs)

    def answered(self):
        response = getresponse(self)
        sent = self.__dict__.pop("_contract_sent", None)
        if sent is not None and self.port in _ports and self.host in ("127.0.0.1", "localhost", "::1"):
            _check(sent, response)
        return response

    service_class.start = started
    http.client.HTTPConnection.request = requested
    http.client.HTTPConnection.getresponse = answered
    http.client.HTTPConnection._contract_watched = True


@pytest.fixture(autouse=True)
def api_contract(request):
    """Fails a test whose exchange broke the contract, even where the test caught the error."""
    with _lock:
        _broken.clear()
    failed_before = request.session.testsfailed
    yield CONTRACT
    with _lock:
        broken = list(_broken)
        _broken.clear()
        _ports.clear()  # the test's services are stopped: their ports may go to anything now
    if broken and request.session.testsfailed == failed_before:
        pytest.fail("\n".join(broken), pytrace=False)
