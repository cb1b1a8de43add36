// The JavaScript client against a real tarvikd over two virtual printers: keys made and kept across
// retries, waiting for outcomes, the event stream, resolving an uncertain receipt, and the errors.
import assert from "node:assert/strict";
import { createServer, connect } from "node:net";
import { after, before, test } from "node:test";

import { TarvikClient, TarvikError, addressSpaceOf } from "../../clients/js/tarvik.js";
import { startRig } from "./rig.mjs";

const sleep = ms => new Promise(done => setTimeout(done, ms));
const receipt = (tag, price = "4.50") => ({ header: [tag], items: [{ name: "Chleb", price, rate: "A" }] });

let rig;
let client;
before(async () => {
  rig = await startRig();
  client = new TarvikClient({ baseUrl: rig.url, token: rig.token, retryDelayMs: 50 });
});
after(async () => { await rig?.stop(); });

// A TCP relay in front of the service that, while drops > 0, passes a request on and then cuts the
// connection as soon as the answer starts: the service did the work, the client never hears of it.
async function droppingRelay(drops) {
  const relay = { connections: 0, drops };
  relay.server = createServer(socket => {
    relay.connections++;
    const upstream = connect(rig.port, "127.0.0.1");
    socket.pipe(upstream);
    if (relay.drops > 0) {
      relay.drops--;
      upstream.once("data", () => { socket.destroy(); upstream.destroy(); });
    } else {
      upstream.pipe(socket);
    }
    socket.on("error", () => upstream.destroy());
    upstream.on("error", () => socket.destroy());
  });
  await new Promise(done => relay.server.listen(0, "127.0.0.1", done));
  relay.url = `http://127.0.0.1:${relay.server.address().port}`;
  return relay;
}

async function rejectsWith(promise, expected) {
  const error = await promise.then(() => assert.fail("no error"), e => e);
  assert.ok(error instanceof TarvikError, `not a TarvikError: ${error}`);
  for (const [name, value] of Object.entries(expected)) assert.equal(error[name], value, `${name} of ${error.message}`);
  return error;
}

test("a receipt gets a key of its own and prints once", async () => {
  const job = await client.submitReceipt("p1", receipt("JS-ONE"));
  assert.match(job.idempotency_key, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const done = await client.waitForFinal(job.id, { timeoutMs: 30000 });
  assert.equal(done.state, "printed", done.reason);
  const other = await client.submitReceipt("p1", receipt("JS-ONE-B"), { wait: 20 });
  assert.notEqual(other.idempotency_key, job.idempotency_key);
  assert.equal(rig.printers[0].receipts("JS-ONE").length, 1);
});

test("the same key twice is the same job, printed once", async () => {
  const first = await client.submitReceipt("p1", receipt("JS-TWICE"), { key: "js-twice", wait: 20 });
  const second = await client.submitReceipt("p1", receipt("JS-TWICE"), { key: "js-twice", wait: 20 });
  assert.equal(second.id, first.id);
  assert.equal(second.state, "printed");
  assert.equal(rig.printers[0].receipts("JS-TWICE").length, 1);
});

test("an answer lost on the way is asked for again with the same key: one receipt", async () => {
  const relay = await droppingRelay(1);
  try {
    const through = new TarvikClient({ baseUrl: relay.url, token: rig.token, retryDelayMs: 50 });
    const job = await through.submitReceipt("p1", receipt("JS-DROPPED"), { wait: 20 });
    assert.equal(relay.connections, 2);
    assert.equal(job.state, "printed", job.reason);
    assert.equal(rig.printers[0].receipts("JS-DROPPED").length, 1);

  } finally {
    relay.server.close();
  }
  // Without retries the same loss is the caller's to see, named as a network error (a relay of its
  // own: fetch would reuse the kept-alive connection to the first one).
  const second = await droppingRelay(1);
  try {
    const once = new TarvikClient({ baseUrl: second.url, token: rig.token, retries: 0 });
    await rejectsWith(once.submitReceipt("p1", receipt("JS-DROPPED-2"), { wait: 20 }), { kind: "network", status: null });
  } finally {
    second.server.close();
  }
});

test("waitForFinal times out with the job as it stands, then sees it printed", async () => {
  const [p1] = rig.printers;
  p1.fault("hangup on");
  let job;
  try {
    job = await client.submitReceipt("p1", receipt("JS-LATE"));
    const error = await rejectsWith(client.waitForFinal(job.id, { timeoutMs: 1500 }), { kind: "timeout" });
    assert.equal(error.job.id, job.id);
    assert.ok(["queued", "printing"].includes(error.job.state), error.job.state);
  } finally {
    p1.fault("hangup off");
  }
  assert.equal((await client.waitForFinal(job.id, { timeoutMs: 30000 })).state, "printed");
  assert.equal(rig.printers[0].receipts("JS-LATE").length, 1);
});

test("the event stream sends the printers, then each change of a job", async () => {
  const seen = [];
  let opened = 0;
  const stream = client.events({ onOpen: () => opened++, onEvent: event => seen.push(event) });
  try {
    for (const deadline = Date.now() + 10000; seen.filter(e => e.type === "printer").length < 2;) {
      assert.ok(Date.now() < deadline, "no printer events");
      await sleep(20);
    }
    assert.deepEqual(seen.slice(0, 2).map(e => e.data.id).sort(), ["p1", "p2"]);
    const job = await client.submitReceipt("p2", receipt("JS-EVENTS"), { wait: 20 });
    for (const deadline = Date.now() + 10000; !seen.some(e => e.type === "job" && e.data.id === job.id && e.data.state === "printed");) {
      assert.ok(Date.now() < deadline, `no event of job ${job.id}: ${JSON.stringify(seen.map(e => [e.type, e.data.id, e.data.state]))}`);
      await sleep(20);
    }
    assert.equal(opened, 1);
  } finally {
    stream.close();
  }
  await stream.closed;
});

test("an event stream with a wrong token ends with the service's refusal", async () => {
  const errors = [];
  const stream = new TarvikClient({ baseUrl: rig.url, token: "0".repeat(64) }).events({ onError: e => errors.push(e) });
  await rejectsWith(stream.closed, { kind: "service", status: 401, code: "token_required" });
  assert.equal(errors.length, 1);
});

test("an uncertain receipt is resolved by a person's answer, once", async () => {
  const p2 = rig.printers[1];
  p2.fault("delay 150");  // slow answers: time to step in while the close is on its way
  const job = await client.submitReceipt("p2", receipt("JS-UNSURE"));
  for (const deadline = Date.now() + 30000; ;) {
    const { calls } = await client.job(job.id);
    const last = calls[calls.length - 1];
    if (last && last.call === "FP_CLOSERECEIPT" && last.result === null) break;
    assert.ok(Date.now() < deadline, "the close was never in flight");
    await sleep(5);
  }
  // The close's answer lost, and the printer then says "no receipt held, the last one not closed
  // without error": it cannot tell.
  p2.fault("silent query");
  p2.fault("enq-answer 6c");
  await sleep(500);
  p2.fault("silent off");
  const unsure = await client.waitForFinal(job.id, { timeoutMs: 30000 });
  p2.fault("clear");
  assert.equal(unsure.state, "uncertain", unsure.reason);

  const resolved = await client.resolve(job.id, "printed");
  assert.equal(resolved.state, "printed");
  assert.match(resolved.resolution, /printed/);
  assert.equal((await client.job(job.id)).state, "printed");
  await rejectsWith(client.resolve(job.id, "not_printed"), { kind: "service", status: 409, code: "not_uncertain" });
});

test("the service's errors keep their status, code and field", async () => {
  await client.submitReceipt("p1", receipt("JS-KEY"), { key: "js-key", wait: 20 });
  const cases = [
    [() => client.submitReceipt("nope", receipt("X")), { status: 404, code: "unknown_printer", field: null }],
    [() => client.submitReceipt("p1", receipt("X", "4.5x")), { status: 400, code: "bad_document", field: "items[0].price" }],
    [() => client.submitReceipt("p1", receipt("JS-KEY", "9.99"), { key: "js-key" }), { status: 409, code: "key_reused", field: "Idempotency-Key" }],
    [() => client.submitReceipt("p1", receipt("X"), { key: "has space" }), { status: 400, code: "bad_key", field: "Idempotency-Key" }],
    [() => client.submitJob("p1", "reports", { type: "weekly" }), { status: 400, code: "bad_document" }],
    [() => client.job("999999"), { status: 404, code: "unknown_job" }],
    [() => new TarvikClient({ baseUrl: rig.url, token: "f".repeat(64) }).printers(), { status: 401, code: "token_required" }],
  ];
  for (const [request, expected] of cases) {
    const error = await rejectsWith(request(), { kind: "service", ...expected });
    assert.ok(error.message.length > 0);
  }
  assert.equal(rig.printers[0].receipts("X").length, 0);
});

test("a service that is not there is a network error after the bounded retries", async () => {
  const closed = createServer();
  await new Promise(done => closed.listen(0, "127.0.0.1", done));
  const port = closed.address().port;
  await new Promise(done => closed.close(done));
  let calls = 0;
  const counting = (url, init) => { calls++; return fetch(url, init); };
  const gone = new TarvikClient({ baseUrl: `http://127.0.0.1:${port}`, retries: 2, retryDelayMs: 10, fetch: counting });
  await rejectsWith(gone.submitReceipt("p1", receipt("X")), { kind: "network" });
  assert.equal(calls, 3);
});

test("hosts are put in the address space a browser gives them", () => {
  const table = [
    ["127.0.0.1", "loopback"], ["localhost", "loopback"], ["[::1]", "loopback"], ["till.localhost", "loopback"],
    ["192.168.1.20", "local"], ["10.0.0.5", "local"], ["172.20.0.1", "local"], ["printer.local", "local"],
    ["[fd12::1]", "local"], ["172.32.0.1", null], ["8.8.8.8", null], ["pos.example.com", null],
  ];
  for (const [host, space] of table) assert.equal(addressSpaceOf(host), space, host);
});

test("the event stream's wire is read whole however it is cut, and reopened after it ends", async () => {
  const wire = "retry: 2000\r\n\r\n: idle\r\n\r\nevent: printer\r\ndata: {\"id\":\"p1\"}\r\n\r\n" +
               "id: 7\nevent: job\ndata: {\"id\":\"7\",\ndata: \"state\":\"printed\"}\n\nevent: resync\ndata: {}\n\n";
  const encoder = new TextEncoder();
  let opens = 0;
  // Each opening of the stream gets the wire cut into pieces of a different size, some in a CRLF.
  const fakeFetch = async () => {
    const size = [1, 3, 7][opens++ % 3];
    const pieces = [];
    for (let at = 0; at < wire.length; at += size) pieces.push(encoder.encode(wire.slice(at, at + size)));
    return new Response(new ReadableStream({ pull(c) { if (pieces.length) c.enqueue(pieces.shift()); else c.close(); } }),
                        { status: 200, headers: { "Content-Type": "text/event-stream" } });
  };
  const seen = [];
  const stream = new TarvikClient({ baseUrl: "http://127.0.0.1:9", fetch: fakeFetch })
    .events({ onEvent: e => seen.push(e), reconnectMs: 1 });
  for (const deadline = Date.now() + 5000; seen.length < 9;) {
    assert.ok(Date.now() < deadline, JSON.stringify(seen));
    await sleep(5);
  }
  stream.close();
  await stream.closed;
  const once = [{ type: "printer", data: { id: "p1" } }, { type: "job", data: { id: "7", state: "printed" } }, { type: "resync", data: {} }];
  assert.deepEqual(seen.slice(0, 9), [...once, ...once, ...once]);
});
