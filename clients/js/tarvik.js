// tarvik.js: a client of the tarvikd print service for web POS programs and Node. One ES module, no
// dependency: fetch, AbortController, TextDecoder and crypto.randomUUID are all it uses.

const SETTLED = new Set(["printed", "not_printed", "done", "failed", "uncertain"]);
const JOB_PATHS = new Set(["receipts", "reports", "display", "drawer", "login", "status"]);

/** An error of the service (kind "service", with its status, code, field and message), a request that
 * never got an answer ("network"), one the browser kept from the local network
 * ("local-network-access-denied"), or a wait that ran out ("timeout"). */
export class TarvikError extends Error {
  constructor(message, { kind, status = null, code = null, field = null, retryAfter = null, job = null, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = "TarvikError";
    this.kind = kind;
    this.status = status;
    this.code = code;
    this.field = field;
    this.retryAfter = retryAfter;
    this.job = job;
  }
}

// The address space a browser puts a host in: "loopback", "local" (the private ranges, link-local
// and .local names), or null for a public one. Browsers with Local Network Access want it told.
export function addressSpaceOf(hostname) {
  const host = hostname.replace(/^\[|\]$/g, "").toLowerCase();
  if (host === "localhost" || host.endsWith(".localhost") || host === "::1" || /^127\./.test(host)) return "loopback";
  if (/^::ffff:127\./.test(host)) return "loopback";
  if (host.endsWith(".local") || /^10\./.test(host) || /^192\.168\./.test(host) || /^169\.254\./.test(host) ||
      /^172\.(1[6-9]|2\d|3[01])\./.test(host) || /^f[cd][0-9a-f]{2}:/.test(host) || /^fe[89ab][0-9a-f]:/.test(host)) {
    return "local";
  }
  return null;
}

const sleep = (ms, signal) => new Promise((resolve, reject) => {
  if (signal?.aborted) return reject(signal.reason);
  const timer = setTimeout(() => { signal?.removeEventListener("abort", stop); resolve(); }, ms);
  const stop = () => { clearTimeout(timer); reject(signal.reason); };
  signal?.addEventListener("abort", stop, { once: true });
});

// Browsers and Node 19 on have crypto as a global; Node 18 has it in its module only.
async function newKey() {
  if (globalThis.crypto?.randomUUID) return globalThis.crypto.randomUUID();
  return (await import("node:crypto")).randomUUID();
}

// After a fetch that failed like a network error: true when it was a browser page reaching a
// loopback or local service on another origin without the Local Network Access permission. Chrome
// refuses such a request exactly as if the service were not there; the permission tells them apart.
async function localNetworkAccessDenied(url) {
  const page = globalThis.location;
  const permissions = globalThis.navigator?.permissions;
  if (!page || !permissions || !globalThis.isSecureContext) return null;
  const target = new URL(url);
  if (target.origin === page.origin) return null;
  const space = addressSpaceOf(target.hostname);
  if (!space) return null;
  // Chrome names it "local-network-access"; newer versions also split it by address space.
  const names = [space === "loopback" ? "loopback-network" : "local-network", "local-network-access"];
  for (const name of names) {
    try {
      const status = await permissions.query({ name });
      return status.state === "granted" ? null : status.state;
    } catch {
      // Not a permission this browser knows: try the next name.
    }
  }
  return null;
}

export class TarvikClient {
  /**
   * @param {object} options baseUrl (default "http://127.0.0.1:8420"), token, retries (network
   *   errors retried per request, default 4), retryDelayMs (first back-off, default 250, doubling up to
   *   retryDelayMaxMs, default 4000), fetch (default globalThis.fetch)
   */
  constructor({ baseUrl = "http://127.0.0.1:8420", token = "", retries = 4, retryDelayMs = 250, retryDelayMaxMs = 4000,
                fetch: fetchFunction } = {}) {
    this.baseUrl = String(baseUrl).replace(/\/+$/, "").replace(/\/v1$/, "");
    this.token = token;
    this.retries = retries;
    this.retryDelayMs = retryDelayMs;
    this.retryDelayMaxMs = retryDelayMaxMs;
    this.fetch = fetchFunction || globalThis.fetch.bind(globalThis);
    this.targetAddressSpace = addressSpaceOf(new URL(this.baseUrl).hostname);
  }

  headers(extra) {
    const headers = { ...extra };
    if (this.token) headers.Authorization = "Bearer " + this.token;
    return headers;
  }

  // One fetch with the options every request of this client has; a failure without an answer becomes
  // a TarvikError of kind "network" or "local-network-access-denied".
  async send(path, { method = "GET", body, headers, signal } = {}) {
    const url = this.baseUrl + path;
    const init = { method, headers: this.headers(headers), cache: "no-store", signal };
    // Chrome lets a public page's fetch reach loopback or the local network only when told so,
    // after the user's or a policy's permission; other browsers and Node ignore the option.
    if (this.targetAddressSpace) init.targetAddressSpace = this.targetAddressSpace;
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers["Content-Type"] = "application/json";
    }
    try {
      return await this.fetch(url, init);
    } catch (error) {
      if (signal?.aborted || error?.name === "AbortError") throw error;
      const permission = await localNetworkAccessDenied(url);
      if (permission) {
        throw new TarvikError(`the browser kept this page from the print service at ${this.baseUrl}: Local Network ` +
                              `Access is not granted to this page (permission "${permission}"); allow it in the ` +
                              `site's settings or by the policy LocalNetworkAccessAllowedForUrls`,
                              { kind: "local-network-access-denied", cause: error });
      }
      throw new TarvikError(`no answer from the print service at ${this.baseUrl}: ${error?.message || error}`,
                            { kind: "network", cause: error });
    }
  }

  // A request answered with JSON; an error answer becomes a TarvikError of kind "service".
  async call(path, options = {}) {
    const response = await this.send(path, options);
    const type = response.headers.get("Content-Type") || "";
    const text = await response.text();
    let answer = null;
    if (type.startsWith("application/json") && text) {
      try { answer = JSON.parse(text); } catch { answer = null; }
    }
    if (!response.ok) {
      const error = answer?.error || {};
      const retryAfter = response.headers.get("Retry-After");
      throw new TarvikError(error.message || `the print service answered ${response.status}`, {
        kind: "service", status: response.status, code: error.code || null, field: error.field || null,
        retryAfter: retryAfter === null ? null : Number(retryAfter),
      });
    }
    return answer;
  }

  // The request again after a network error or a 503, with back-off: safe for a job's request
  // because its Idempotency-Key makes the second one the same job.
  async withRetries(attempt, signal) {
    let delay = this.retryDelayMs;
    for (let tries = 0; ; tries++) {
      try {
        return await attempt();
      } catch (error) {
        const again = error instanceof TarvikError && (error.kind === "network" || error.status === 503);
        if (!again || tries >= this.retries) throw error;
        const asked = error.retryAfter ? error.retryAfter * 1000 : 0;
        await sleep(Math.min(Math.max(delay, asked), this.retryDelayMaxMs), signal);
        delay = Math.min(delay * 2, this.retryDelayMaxMs);
      }
    }
  }

  /** A job on a printer: kind is "receipts", "reports", "display", "drawer", "login" or "status".
   * Resolves to the job as the service answered ({id, state, ...}). */
  async submitJob(printer, kind, document, { key, wait, signal } = {}) {
    if (!JOB_PATHS.has(kind)) throw new TypeError(`unknown job kind "${kind}"`);
    key = key ?? await newKey();
    const query = wait === undefined ? "" : `?wait=${encodeURIComponent(wait)}`;
    const path = `/v1/printers/${encodeURIComponent(printer)}/${kind}${query}`;
    return this.withRetries(() => this.call(path, {
      method: "POST", body: document === undefined ? {} : document, headers: { "Idempotency-Key": key }, signal,
    }), signal);
  }

  /** A receipt (the document of `tarvik receipt`); a key is made when none is given. */
  submitReceipt(printer, document, options = {}) {
    return this.submitJob(printer, "receipts", document, options);
  }

  job(id, { signal } = {}) {
    return this.withRetries(() => this.call(`/v1/jobs/${encodeURIComponent(id)}`, { signal }), signal);
  }

  async jobs(printer, { limit = 20, signal } = {}) {
    return (await this.call(`/v1/printers/${encodeURIComponent(printer)}/jobs?limit=${limit}`, { signal })).jobs;
  }

  async printers({ signal } = {}) {
    return (await this.call("/v1/printers", { signal })).printers;
  }

  printer(id, { signal } = {}) {
    return this.call(`/v1/printers/${encodeURIComponent(id)}`, { signal });
  }

  /** The job once it has an outcome (printed, not_printed, done, failed, or uncertain: then a person
   * decides with resolve()). A TarvikError of kind "timeout", with the job as last seen, after timeoutMs. */
  async waitForFinal(id, { timeoutMs = 60000, signal } = {}) {
    const deadline = Date.now() + timeoutMs;
    let job = null;
    for (;;) {
      const left = deadline - Date.now();
      const wait = Math.max(0, Math.min(30, Math.floor(left / 1000)));
      try {
        job = await this.call(`/v1/jobs/${encodeURIComponent(id)}?wait=${wait}`, { signal });
        if (SETTLED.has(job.state)) return job;
      } catch (error) {
        if (!(error instanceof TarvikError && error.kind === "network") || Date.now() >= deadline) throw error;
        await sleep(Math.min(this.retryDelayMs, Math.max(0, deadline - Date.now())), signal);
      }
      if (Date.now() >= deadline) {
        throw new TarvikError(`job ${id} has no outcome after ${timeoutMs} ms`, { kind: "timeout", job });
      }
      if (wait === 0) await sleep(Math.min(200, Math.max(0, deadline - Date.now())), signal);
    }
  }

  /** Settles an uncertain job: "printed" or "not_printed" for a receipt, "done" or "failed" otherwise. */
  resolve(id, decision, { signal } = {}) {
    return this.call(`/v1/jobs/${encodeURIComponent(id)}/resolve`, { method: "POST", body: { outcome: decision }, signal });
  }

  /**
   * Follows the service's event stream (GET /v1/events). onEvent({type, data}) for each event: "printer"
   * (a printer as GET /v1/printers/{id} shows it), "job" (a job), "resync" (read everything again).
   * onOpen() each time the stream is (re)opened: the printers follow at once, jobs only as they
   * change. onError(error) for each failure; the stream is opened again after reconnectMs unless
   * reconnect is false or the error is one a retry cannot mend (a refused token, a denied access).
   * Returns {close(), closed}: closed settles when the stream ends for good.
   */
  events({ onEvent, onOpen, onError, reconnect = true, reconnectMs = 2000 } = {}) {
    const controller = new AbortController();
    const { signal } = controller;
    const follow = async () => {
      for (;;) {
        try {
          const response = await this.send("/v1/events", { headers: { Accept: "text/event-stream" }, signal });
          if (!response.ok) {
            const failed = new TarvikError(`the event stream answered ${response.status}`, { kind: "service", status: response.status });
            try {
              const error = (await response.json()).error;
              Object.assign(failed, { code: error.code, field: error.field || null, message: error.message });
            } catch { /* the status says enough */ }
            throw failed;
          }
          onOpen?.();
          await readEvents(response.body, event => onEvent?.(event));
          if (signal.aborted) return;
          throw new TarvikError("the event stream ended", { kind: "network" });
        } catch (error) {
          if (signal.aborted) return;
          onError?.(error);
          const lasting = error instanceof TarvikError &&
            (error.kind === "local-network-access-denied" || (error.status >= 400 && error.status < 500));
          if (!reconnect || lasting) throw error;
        }
        try { await sleep(reconnectMs, signal); } catch { return; }
      }
    };
    const closed = follow();
    closed.catch(() => {});  // a caller that never looks at closed is not told of an unhandled rejection
    return { close: () => controller.abort(), closed };
  }
}

// The Server-Sent Events wire: blocks split by a blank line, "event:" and "data:" fields (several data
// lines joined by a line feed), comments after ":".
async function readEvents(body, emit) {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  let held = "";  // a CR at the end of a piece: the LF of its CRLF may come with the next one
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      const text = held + decoder.decode(value, { stream: true });
      const whole = text.endsWith("\r") ? text.length - 1 : text.length;
      held = text.slice(whole);
      buffer += text.slice(0, whole).replace(/\r\n?/g, "\n");
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let type = "message";
        const data = [];
        for (const line of block.split("\n")) {
          if (line.startsWith(":")) continue;
          const colon = line.indexOf(":");
          const field = colon < 0 ? line : line.slice(0, colon);
          const text = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
          if (field === "event") type = text;
          else if (field === "data") data.push(text);
        }
        if (data.length === 0) continue;
        const raw = data.join("\n");
        let parsed = raw;
        try { parsed = JSON.parse(raw); } catch { /* kept as text */ }
        emit({ type, data: parsed });
      }
    }
  } finally {
    reader.releaseLock();
  }
}
