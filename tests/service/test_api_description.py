"""The API's description, tarvikd/openapi.json: served as written without the token, a sound OpenAPI 3.1
document as far as a JSON Schema validator can tell (its schemas valid under draft 2020-12, every $ref
found, path parameters declared), naming every route the service registers and every error code it
can send, and every route it names answered by the service. That every exchange of the tests keeps
to it is api_contract's check, on every test."""

import http.client
import re
from pathlib import Path

import jsonschema

from api_contract import CONTRACT, DESCRIPTION, METHODS

SOURCE = Path(__file__).resolve().parents[2] / "tarvikd"


def get(service, path, headers=None):
    """Without the harness's token."""
    connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
    try:
        connection.request("GET", path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read()
    finally:
        connection.close()


def test_the_served_description_is_the_file_and_needs_no_token(rig):
    service, _ = rig
    status, media, body = get(service, "/v1/openapi.json")
    assert (status, media) == (200, "application/json")
    assert body == DESCRIPTION.read_bytes()
    # A browser page on another origin may not read it: the door's rules stand.
    assert get(service, "/v1/openapi.json", {"Origin": "https://elsewhere.example"})[0] == 403


def walk(node, where=""):
    """(where, node) of every object and list in the document."""
    yield where, node
    children = node.items() if isinstance(node, dict) else enumerate(node) if isinstance(node, list) else ()
    for key, child in children:
        yield from walk(child, f"{where}/{key}")


def operations():
    for template, item in CONTRACT.document["paths"].items():
        for method in METHODS:
            if method in item:
                yield template, method, item, item[method]


def test_the_description_is_a_sound_openapi_3_1_document():
    document = CONTRACT.document
    assert document["openapi"] == "3.1.0" and document["info"]["title"] and document["info"]["version"]
    for where, node in walk(document):
        if isinstance(node, dict) and isinstance(node.get("$ref"), str):
            assert isinstance(CONTRACT.pointer(node["$ref"]), dict), (where, node["$ref"])
    # Every schema, where the components keep them and wherever one stands inline.
    schemas = list(document["components"]["schemas"].items())
    schemas += [(where, node["schema"]) for where, node in walk(document)
                if isinstance(node, dict) and isinstance(node.get("schema"), dict) and "/schemas/" not in where]
    for where, schema in schemas:
        jsonschema.Draft202012Validator.check_schema(schema)
    assert len(schemas) > 40
    schemes = set(document["components"]["securitySchemes"])
    ids = []
    for template, method, item, operation in operations():
        ids.append(operation["operationId"])
        named = set(re.findall(r"\{(\w+)\}", template))
        declared = [CONTRACT.deref(p) for p in item.get("parameters", []) + operation.get("parameters", [])]
        assert {p["name"] for p in declared if p["in"] == "path"} == named, (template, method)
        assert all(p["required"] for p in declared if p["in"] == "path"), (template, method)
        assert all(p["in"] in ("path", "query", "header", "cookie") for p in declared), (template, method)
        for requirement in operation.get("security", document["security"]):
            assert set(requirement) <= schemes, (template, method)
        assert operation["responses"], (template, method)
        for status, response in operation["responses"].items():
            assert re.fullmatch(r"[1-5](\d\d|XX)|default", status), (template, method, status)
            assert CONTRACT.deref(response)["description"], (template, method, status)
    assert len(ids) == len(set(ids)), "operationId must be unique"


def source(name):
    return (SOURCE / name).read_text(encoding="utf-8")


def registered_routes():
    """(method, route pattern) of every route the service's code registers, read from its source."""
    page_files = re.search(r"set\(TARVIKD_PAGE_FILES ([^)]*)\)", source("CMakeLists.txt")).group(1).split()
    job_paths = re.findall(r'\{"(\w+)", JobKind::\w+\}', source("http_api.cpp"))
    routes = []
    for path in sorted(SOURCE.glob("*.cpp")):
        for method, argument in re.findall(r'server\.(Get|Post|Put|Delete|Patch|Options)\((R"\(.*?\)"|"[^"]*"|[^,]*),',
                                       path.read_text()):
            literal = re.fullmatch(r'R"\((.*)\)"|"(.*)"', argument.strip())
            if literal:
                routes.append((method, literal.group(1) or literal.group(2)))
            elif argument.startswith('std::string(R"(/v1/printers/([^/]+)/)") + path') and job_paths:
                routes += [(method, "/v1/printers/([^/]+)/" + job) for job in job_paths]
            elif argument.strip() == "Literal(file.path)" and page_files:
                routes += [(method, "/" + name) for name in page_files]
            elif argument.strip() == "kApiDescriptionPath":
                routes.append((method, "/v1/openapi.json"))
            else:
                raise AssertionError(f"{path.name}: a route this test cannot read: server.{method}({argument}")
    return routes


def test_every_route_the_service_registers_is_described():
    routes = registered_routes()
    assert len(routes) >= 18
    for method, pattern in routes:
        sample = pattern.replace("([^/]+)", "p1").replace(r"(\d{1,18})", "1")
        assert "(" not in sample and "\\" not in sample, pattern
        assert CONTRACT.operation(method.upper(), sample), f"{method.upper()} {pattern} is not in tarvikd/openapi.json"


def test_every_error_code_the_service_sends_is_described():
    text = "\n".join(path.read_text() for path in SOURCE.glob("*.cpp"))
    sent = set(re.findall(r'(?:Error|Refuse)\(res, [^,]+, "(\w+)"', text)) | set(re.findall(r'\{"code", "(\w+)"\}', text))
    # Intake's refusals, whatever way in words them.
    sent |= set(re.findall(r'case Refusal::\w+: return "(\w+)";', text))
    # The connection door's refusals, made before any route sees the request.
    sent |= set(re.findall(r'Refused\(\d+, "(\w+)"', text)) | set(re.findall(r'Answer\(\d+, ReasonOf\(\d+\), "(\w+)"', text))
    described = set(CONTRACT.document["components"]["schemas"]["ErrorCode"]["enum"])
    assert len(sent) > 15
    assert sent == described, {"not described": sent - described, "never sent": described - sent}


def test_every_described_operation_is_answered_by_its_route(rig):
    """Each operation asked with an unknown printer or job: its own route answers (no job is made),
    never the 404 of a path without one."""
    service, _ = rig
    for template, method, _, _ in operations():
        path = template.replace("{id}", "nope").replace("{job}", "999999")
        connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
        try:
            token = (service.folder / "state" / "token").read_text().strip()
            connection.request(method.upper(), path, headers={"Authorization": f"Bearer {token}"})
            response = connection.getresponse()
            streaming = response.getheader("Content-Type", "").startswith("text/event-stream")
            body = b"" if streaming else response.read()
        finally:
            connection.close()
        assert response.status != 404 or b'"not_found"' not in body, (method, template, body)
        assert response.status in (200, 400, 404), (method, template, response.status, body)
