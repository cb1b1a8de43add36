// The status page: reads the printers and their latest jobs at once, then follows the service's
// event stream and redraws what changed. It talks to the service through the JavaScript client
// (/tarvik.js, the module of clients/js). The API token is kept for this tab only.
import { TarvikClient, TarvikError } from "/tarvik.js";

const JOBS_SHOWN = 10;
const printers = new Map();  // id -> description
const jobs = new Map();      // id -> job
const papers = new Map();    // id -> true when the service knows the printer's paper roll
let token = sessionStorage.getItem("tarvikd-token") || "";
let client = null;
let stream = null;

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
    else if (value !== undefined && value !== null && value !== false) node.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

const needsToken = error => error instanceof TarvikError && error.status === 401;
function say(text) { document.getElementById("message").textContent = text || ""; }

function askForToken() {
  document.getElementById("token-form").hidden = false;
  setLive("offline", "token needed");
}

function setLive(state, text) {
  const live = document.getElementById("live");
  live.dataset.state = state;
  live.textContent = text || state;
}

// --- what a person needs to see ----------------------------------------------------------

function answeringText(printer) {
  if (printer.answering === true) return "yes";
  if (printer.answering === false) return "no";
  return "reading";
}

// The printer's own troubles, worst first; the service's alerts too, when it sends them.
function alertsOf(printer) {
  const list = [];
  const bits = printer.status ? printer.status.bits : [];
  if (printer.stopped) list.push({ bad: true, text: "queue stopped: " + printer.stopped });
  if (printer.answering === false) list.push({ bad: true, text: "not answering" + (printer.queue ? ", " + printer.queue + " waiting" : "") });
  if (printer.answering && bits.includes("paper_out")) list.push({ bad: true, text: "paper out" });
  if (printer.answering && bits.includes("mechanism_error")) list.push({ bad: true, text: "mechanism fault" });
  const unsure = [...jobs.values()].filter(job => job.printer === printer.id && job.state === "uncertain").length;
  if (unsure) list.push({ bad: false, uncertain: true, text: unsure + (unsure === 1 ? " uncertain job waits" : " uncertain jobs wait") + " for a decision" });
  for (const alert of Array.isArray(printer.alerts) ? printer.alerts : []) {
    list.push({ bad: true, text: alert.message || alert.text || alert.kind || String(alert) });
  }
  return list;
}

const BAD_BITS = new Set(["paper_out", "mechanism_error", "printer_not_ready", "clock_or_io_error", "memory_full", "command_error"]);

function timeOf(iso) {
  if (!iso) return "";
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return iso;
  const clock = when.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });
  return when.toDateString() === new Date().toDateString() ? clock : when.toLocaleDateString() + " " + clock;
}

// A receipt's total: the close call's first argument, else the sale lines' values added up.
function totalOf(job) {
  if (job.kind !== "receipt") return "";
  const close = job.calls.find(call => call.call === "FP_CLOSERECEIPT" || call.call === "FP_CLOSERECEIPTEX");
  if (close && Array.isArray(close.args) && close.args[0] !== null && close.args[0] !== undefined) return String(close.args[0]);
  const lines = job.calls.filter(call => call.call === "FP_ADDTORECEIPT" && call.attempt === job.attempts);
  if (lines.length === 0) return "";
  const grosze = lines.reduce((sum, call) => sum + Math.round(Number(String(call.args[5]).replace(",", ".")) * 100), 0);
  return Number.isFinite(grosze) ? (grosze / 100).toFixed(2) : "";
}

function callLine(call) {
  const result = call.result === null ? "…" : String(call.result);
  const good = call.result === 0 || call.result === null;
  return el("li", { class: good ? "" : "bad" }, call.call + " → " + result + (call.message ? ": " + call.message : ""));
}

function jobRow(job) {
  const calls = job.calls || [];
  return el("tr", { id: "job-" + job.id, "data-state": job.state, "data-kind": job.kind },
    el("td", { class: "time", title: (job.created || "") + " (job " + job.id + ")" }, timeOf(job.created)),
    el("td", null, job.kind),
    el("td", { class: "total" }, totalOf(job)),
    el("td", { class: "job-state" }, job.state.replace("_", " ")),
    el("td", { class: "reason" },
      job.resolution ? el("div", { class: "resolution" }, job.resolution) : null,
      job.reason ? el("div", null, job.reason) : null,
      calls.length ? el("details", { class: "calls-detail" },
        el("summary", null, calls.length + (calls.length === 1 ? " call" : " calls") + (job.attempts > 1 ? ", " + job.attempts + " attempts" : "")),
        el("ul", { class: "calls" }, calls.map(callLine))) : null));
}

function printerJobs(id) {
  return [...jobs.values()].filter(job => job.printer === id)
    .sort((a, b) => Number(b.id) - Number(a.id)).slice(0, JOBS_SHOWN);
}

function drawPrinter(id) {
  const printer = printers.get(id);
  if (!printer) return;
  const status = printer.status;
  const answering = answeringText(printer);
  const alerts = alertsOf(printer);
  const shown = printerJobs(id);
  const old = document.getElementById("printer-" + id);
  const card = el("article", { class: "printer", id: "printer-" + id, "data-answering": answering },
    el("h2", null, el("span", { class: "name" }, id),
      el("span", { class: "state", "data-field": "answering", "data-answering": answering },
        answering === "reading" ? "reading…" : "answering: " + answering)),
    el("div", { class: "facts" },
      el("span", null, printer.model + " (code " + printer.model_code + ")"),
      el("span", null, printer.port),
      el("span", null, "queue ", el("b", { "data-field": "queue" }, String(printer.queue))),
      el("span", null, "in progress ", el("b", { "data-field": "job" }, printer.job_in_progress ? "job " + printer.job_in_progress : "—"))),
    printer.stopped ? el("p", { class: "stopped", "data-field": "stopped" }, "Stopped: " + printer.stopped) : null,
    el("div", { class: "bits", "data-field": "status" },
      status ? [el("span", { title: "status word" }, status.word),
                status.bits.map(bit => el("span", { class: BAD_BITS.has(bit) ? "bad" : "" }, bit.replace(/_/g, " "))),
                status.result ? el("span", { class: "bad" }, status.result + ": " + status.message) : null]
             : el("span", null, "status being read")),
    alerts.length ? el("ul", { class: "printer-alerts" }, alerts.map(a => el("li", { class: a.bad ? "bad" : "" }, a.text))) : null,
    el("div", { class: "actions" },
      el("button", { class: "test-receipt", type: "button", onclick: () => testReceipt(id) }, "Print a test receipt")),
    el("div", { class: "jobs-wrap" },
      el("table", { class: "jobs" },
        el("thead", null, el("tr", null, ["time", "kind", "total", "state", "reason"].map(h => el("th", null, h)))),
        el("tbody", null, shown.length ? shown.map(jobRow) : el("tr", null, el("td", { colspan: "5", class: "empty" }, "no jobs yet"))))),
    papers.get(id) ? el("details", { class: "paper-roll" }, el("summary", null, "paper roll (virtual printer)"),
      el("pre", { class: "paper", id: "paper-" + id }, "")) : null);
  // What the reader opened stays open across a redraw.
  if (old) {
    const oldPaper = old.querySelector(".paper-roll");
    const newPaper = card.querySelector(".paper-roll");
    if (oldPaper && newPaper) {
      newPaper.open = oldPaper.open;
      newPaper.querySelector(".paper").textContent = oldPaper.querySelector(".paper").textContent;
    }
    for (const open of old.querySelectorAll("tr[id] details.calls-detail[open]")) {
      card.querySelector("#" + CSS.escape(open.closest("tr").id) + " details.calls-detail")?.setAttribute("open", "");
    }
    old.replaceWith(card);
  } else {
    document.getElementById("printers").append(card);
  }
}

function drawAlerts() {
  const all = [];
  for (const printer of printers.values()) {
    // Uncertain jobs have their own section with the answers, just below.
    for (const alert of alertsOf(printer).filter(a => !a.uncertain)) all.push(el("li", { class: alert.bad ? "bad" : "" }, printer.id + ": " + alert.text));
  }
  document.getElementById("alert-list").replaceChildren(...all);
  document.getElementById("alerts").hidden = all.length === 0;
}

function drawUncertain() {
  const list = document.getElementById("uncertain");
  const waiting = [...jobs.values()].filter(job => job.state === "uncertain").sort((a, b) => Number(a.id) - Number(b.id));
  list.replaceChildren(...waiting.map(job => {
    const receipt = job.kind === "receipt";
    const yes = receipt ? "printed" : "done";
    const no = receipt ? "not_printed" : "failed";
    const total = totalOf(job);
    return el("li", { id: "uncertain-" + job.id },
      timeOf(job.created) + " " + job.kind + (total ? " " + total : "") + " on " + job.printer + " (job " + job.id + "): " + job.reason,
      el("div", null,
        el("button", { type: "button", class: "resolve-yes", onclick: () => resolve(job, yes) }, receipt ? "It printed" : "It was done"),
        el("button", { type: "button", class: "resolve-no", onclick: () => resolve(job, no) }, receipt ? "It did not print" : "It was not done")));
  }));
  document.getElementById("uncertain-section").hidden = waiting.length === 0;
}

function drawAll() {
  for (const id of printers.keys()) drawPrinter(id);
  drawUncertain();
  drawAlerts();
}

async function loadPaper(id) {
  if (!papers.get(id)) return;
  try {
    const response = await client.send("/v1/printers/" + encodeURIComponent(id) + "/paper");
    if (!response.ok) return;
    const text = await response.text();
    const pre = document.getElementById("paper-" + id);
    if (pre) {
      pre.textContent = text || "(nothing printed yet)";
      pre.scrollTop = pre.scrollHeight;
    }
  } catch (error) { /* the roll is a help, not a need */ }
}

// --- actions -------------------------------------------------------------------------------

async function testReceipt(id) {
  say("");
  try {
    noteJob(await client.submitReceipt(id, { header: ["TEST RECEIPT"], items: [{ name: "Test", price: "0.01", rate: "A" }] }));
  } catch (error) {
    if (needsToken(error)) askForToken(); else say("Test receipt on " + id + ": " + error.message);
  }
}

async function resolve(job, outcome) {
  try {
    noteJob(await client.resolve(job.id, outcome));
  } catch (error) {
    if (needsToken(error)) askForToken(); else say("Job " + job.id + ": " + error.message);
  }
}

// --- state and the event stream ----------------------------------------------------------

// How far a job has come, to compare two views of it: the answer to a request can arrive after the
// event that already told of a later state, and must not take the job back.
function progressOf(job) {
  const rank = { queued: 0, printing: 1, running: 1 }[job.state] ?? 2;
  return [job.attempts || 0, job.finished ? 1 : 0, (job.calls || []).length, rank, job.resolution ? 1 : 0];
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
  drawAlerts();
  if ((!before || before.state !== job.state) && ["printed", "not_printed", "done", "failed"].includes(job.state)) {
    loadPaper(job.printer);
  }
}

function notePrinter(printer) {
  printers.set(printer.id, printer);
  drawPrinter(printer.id);
  drawAlerts();
}

async function loadEverything() {
  const list = await client.printers();
  for (const printer of list) printers.set(printer.id, printer);
  await Promise.all(list.map(async printer => {
    for (const job of await client.jobs(printer.id, { limit: JOBS_SHOWN })) {
      const before = jobs.get(job.id);
      if (!before || !isOlder(job, before)) jobs.set(job.id, job);
    }
    if (!papers.has(printer.id)) {
      const response = await client.send("/v1/printers/" + encodeURIComponent(printer.id) + "/paper");
      await response.body?.cancel();
      papers.set(printer.id, response.ok);
    }
  }));
  drawAll();
  for (const id of printers.keys()) loadPaper(id);
}

function onEvent({ type, data }) {
  if (type === "job") noteJob(data);
  else if (type === "printer") notePrinter(data);
  else if (type === "resync") loadEverything().catch(() => {});
}

// The printers and jobs are read at once, then followed; each time the stream opens again (after
// the service restarted) the jobs are read anew, since the stream sends only their changes.
async function run() {
  client = new TarvikClient({ baseUrl: location.origin, token, retries: 1 });
  stream?.close();
  try {
    await loadEverything();
  } catch (error) {
    if (needsToken(error)) { askForToken(); return; }
    setLive("offline", "reconnecting");
  }
  let opened = 0;
  stream = client.events({
    onEvent,
    onOpen: () => {
      setLive("live");
      if (opened++ > 0) loadEverything().catch(() => {});
    },
    onError: error => {
      if (needsToken(error)) askForToken(); else setLive("offline", "reconnecting");
    },
  });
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
