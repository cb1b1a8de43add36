// The status page: reads the printers and their latest jobs, then follows the service's event
// stream (GET /v1/events) and redraws what changed. The API token is kept for this tab only.
"use strict";

const JOBS_SHOWN = 10;
const printers = new Map();  // id -> description
const jobs = new Map();      // id -> job
const papers = new Map();    // id -> true when the service knows the printer's paper roll
let token = sessionStorage.getItem("tarvikd-token") || "";

// "#token=..." in the address hands the page its token; it is taken out of the address at once.
(function tokenFromAddress() {
  const match = /[#&]token=([^&]+)/.exec(location.hash);
  if (match) {
    token = decodeURIComponent(match[1]);
    sessionStorage.setItem("tarvikd-token", token);
    history.replaceState(null, "", location.pathname);
  }
})();

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (name === "onclick") node.addEventListener("click", value);
    else if (value !== undefined && value !== null) node.setAttribute(name, value);
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function headers(extra) {
  const all = Object.assign({}, extra || {});
  if (token) all.Authorization = "Bearer " + token;
  return all;
}

function say(text) { document.getElementById("message").textContent = text || ""; }

class NeedsToken extends Error {}

async function api(method, path, body, extraHeaders) {
  const options = { method, headers: headers(extraHeaders), cache: "no-store" };
  if (body !== undefined) {
    options.body = JSON.stringify(body);
    options.headers["Content-Type"] = "application/json";
  }
  const response = await fetch(path, options);
  if (response.status === 401) throw new NeedsToken();
  const type = response.headers.get("Content-Type") || "";
  const answer = type.startsWith("application/json") ? await response.json() : await response.text();
  if (!response.ok) {
    const error = answer && answer.error ? answer.error.message : response.status + " " + response.statusText;
    throw new Error(error);
  }
  return answer;
}

function askForToken() {
  const form = document.getElementById("token-form");
  form.hidden = false;
  setLive("offline", "token needed");
}

function setLive(state, text) {
  const live = document.getElementById("live");
  live.dataset.state = state;
  live.textContent = text || state;
}

// --- drawing -------------------------------------------------------------------------------

function answeringText(printer) {
  if (printer.answering === true) return "yes";
  if (printer.answering === false) return "no";
  return "not read yet";
}

function callLine(call) {
  const result = call.result === null ? "…" : String(call.result);
  const good = call.result === 0;
  return el("li", { class: good || call.result === null ? "" : "bad" },
    call.call + " → " + result + (call.message ? ": " + call.message : ""));
}

function jobRow(job) {
  return el("tr", { id: "job-" + job.id, "data-state": job.state, "data-kind": job.kind },
    el("td", null, job.id),
    el("td", null, job.kind),
    el("td", { class: "job-state" }, job.state.replace("_", " ")),
    el("td", null, (job.created || "").replace("T", " ").slice(0, 19)),
    el("td", null, el("ul", { class: "calls" }, job.calls.map(callLine)),
      job.reason ? el("div", { class: "reason" }, job.reason) : null));
}

function printerJobs(id) {
  return [...jobs.values()].filter(job => job.printer === id)
    .sort((a, b) => Number(b.id) - Number(a.id)).slice(0, JOBS_SHOWN);
}

function drawPrinter(id) {
  const printer = printers.get(id);
  if (!printer) return;
  const status = printer.status;
  const card = el("article", { class: "printer", id: "printer-" + id, "data-answering": answeringText(printer) },
    el("h2", null, id, el("span", { class: "state", "data-field": "answering", "data-answering": answeringText(printer) },
      "answering: " + answeringText(printer))),
    printer.stopped ? el("p", { class: "stopped", "data-field": "stopped" }, "Stopped: " + printer.stopped) : null,
    el("dl", null,
      el("dt", null, "model"), el("dd", null, printer.model + " (code " + printer.model_code + ")"),
      el("dt", null, "port"), el("dd", null, printer.port),
      el("dt", null, "status"), el("dd", { class: "bits", "data-field": "status" },
        status ? [status.word + " ", status.bits.map(bit => el("span", null, bit.replace(/_/g, " "))),
                  status.result ? " (" + status.result + ": " + status.message + ")" : null] : "not read yet"),
      el("dt", null, "queue"), el("dd", { "data-field": "queue" }, String(printer.queue)),
      el("dt", null, "in progress"), el("dd", { "data-field": "job" }, printer.job_in_progress ? "job " + printer.job_in_progress : "—")),
    el("button", { class: "test-receipt", type: "button", onclick: () => testReceipt(id) }, "Print a test receipt"),
    el("table", { class: "jobs" },
      el("thead", null, el("tr", null, ["job", "kind", "state", "created (UTC)", "calls"].map(h => el("th", null, h)))),
      el("tbody", null, printerJobs(id).map(jobRow))),
    papers.get(id) ? el("details", { class: "paper-roll", open: "" }, el("summary", null, "paper roll (virtual printer)"),
      el("pre", { class: "paper", id: "paper-" + id }, "")) : null);
  const old = document.getElementById("printer-" + id);
  const oldPaper = old && old.querySelector(".paper");
  if (old) old.replaceWith(card); else document.getElementById("printers").append(card);
  if (oldPaper && card.querySelector(".paper")) card.querySelector(".paper").textContent = oldPaper.textContent;
}

function drawUncertain() {
  const list = document.getElementById("uncertain");
  const waiting = [...jobs.values()].filter(job => job.state === "uncertain").sort((a, b) => Number(a.id) - Number(b.id));
  list.replaceChildren(...waiting.map(job => {
    const receipt = job.kind === "receipt";
    const yes = receipt ? "printed" : "done";
    const no = receipt ? "not_printed" : "failed";
    return el("li", { id: "uncertain-" + job.id },
      "job " + job.id + " on " + job.printer + " (" + job.kind + "): " + job.reason,
      el("button", { type: "button", class: "resolve-yes", onclick: () => resolve(job, yes) },
        receipt ? "It printed" : "It was done"),
      el("button", { type: "button", class: "resolve-no", onclick: () => resolve(job, no) },
        receipt ? "It did not print" : "It was not done"));
  }));
  document.getElementById("uncertain-section").hidden = waiting.length === 0;
}

async function loadPaper(id) {
  if (!papers.get(id)) return;
  try {
    const text = await api("GET", "/v1/printers/" + encodeURIComponent(id) + "/paper");
    const pre = document.getElementById("paper-" + id);
    if (pre) {
      pre.textContent = text || "(nothing printed yet)";
      pre.scrollTop = pre.scrollHeight;
    }
  } catch (error) { /* the roll is a help, not a need */ }
}

// --- actions -------------------------------------------------------------------------------

async function testReceipt(id) {
  const key = "page-test-" + Date.now() + "-" + Math.random().toString(36).slice(2, 10);
  const document_ = { header: ["TEST RECEIPT"], items: [{ name: "Test", price: "0.01", rate: "A" }] };
  say("");
  try {
    const job = await api("POST", "/v1/printers/" + encodeURIComponent(id) + "/receipts", document_, { "Idempotency-Key": key });
    noteJob(job);
  } catch (error) {
    if (error instanceof NeedsToken) askForToken(); else say("Test receipt on " + id + ": " + error.message);
  }
}

async function resolve(job, outcome) {
  try {
    noteJob(await api("POST", "/v1/jobs/" + job.id + "/resolve", { outcome }));
  } catch (error) {
    if (error instanceof NeedsToken) askForToken(); else say("Job " + job.id + ": " + error.message);
  }
}

// --- state and the event stream ----------------------------------------------------------

// How far a job has come, to compare two views of it: the answer to a request can arrive after the
// event that already told of a later state, and must not take the job back.
function progressOf(job) {
  const rank = { queued: 0, printing: 1, running: 1 }[job.state] ?? 2;
  return [job.attempts || 0, job.finished ? 1 : 0, (job.calls || []).length, rank];
}

function isOlder(job, than) {
  const a = progressOf(job), b = progressOf(than);
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] < b[i];
  return false;
}

function noteJob(job) {
  const before = jobs.get(job.id);
  if (before && isOlder(job, before)) return;
  jobs.set(job.id, job);
  drawPrinter(job.printer);
  drawUncertain();
  if ((!before || before.state !== job.state) && ["printed", "not_printed", "done", "failed"].includes(job.state)) {
    loadPaper(job.printer);
  }
}

function notePrinter(printer) {
  printers.set(printer.id, printer);
  drawPrinter(printer.id);
}

async function loadEverything() {
  const answer = await api("GET", "/v1/printers");
  jobs.clear();
  for (const printer of answer.printers) {
    printers.set(printer.id, printer);
    const latest = await api("GET", "/v1/printers/" + encodeURIComponent(printer.id) + "/jobs?limit=" + JOBS_SHOWN);
    for (const job of latest.jobs) jobs.set(job.id, job);
    if (!papers.has(printer.id)) {
      try {
        await api("GET", "/v1/printers/" + encodeURIComponent(printer.id) + "/paper");
        papers.set(printer.id, true);
      } catch (error) {
        if (error instanceof NeedsToken) throw error;
        papers.set(printer.id, false);
      }
    }
  }
  for (const id of printers.keys()) { drawPrinter(id); loadPaper(id); }
  drawUncertain();
}

function handleEvent(block) {
  let type = "message";
  let data = "";
  for (const line of block.split("\n")) {
    if (line.startsWith("event:")) type = line.slice(6).trim();
    else if (line.startsWith("data:")) data += line.slice(5).trim();
  }
  if (!data) return;
  const value = JSON.parse(data);
  if (type === "job") noteJob(value);
  else if (type === "printer") notePrinter(value);
  else if (type === "resync") loadEverything();
}

// EventSource cannot send the token, so the stream is read with fetch; the wire is the same.
async function follow() {
  const response = await fetch("/v1/events", { headers: headers(), cache: "no-store" });
  if (response.status === 401) throw new NeedsToken();
  if (!response.ok || !response.body) throw new Error("the event stream answered " + response.status);
  setLive("live");
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    buffer += decoder.decode(value, { stream: true }).replace(/\r\n/g, "\n");
    let end;
    while ((end = buffer.indexOf("\n\n")) >= 0) {
      handleEvent(buffer.slice(0, end));
      buffer = buffer.slice(end + 2);
    }
  }
}

async function run() {
  for (;;) {
    try {
      await loadEverything();
      await follow();
      setLive("offline", "reconnecting");
    } catch (error) {
      if (error instanceof NeedsToken) { askForToken(); return; }
      setLive("offline", "reconnecting");
    }
    await new Promise(resolve => setTimeout(resolve, 2000));
  }
}

document.getElementById("token-form").addEventListener("submit", event => {
  event.preventDefault();
  token = document.getElementById("token").value.trim();
  sessionStorage.setItem("tarvikd-token", token);
  document.getElementById("token-form").hidden = true;
  setLive("connecting");
  run();
});

run();
