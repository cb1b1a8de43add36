// Types of tarvik.js, the tarvikd print service's client.

export type ErrorKind = "service" | "network" | "local-network-access-denied" | "timeout";
export type JobState = "queued" | "printing" | "running" | "printed" | "not_printed" | "done" | "failed" | "uncertain";
export type JobKind = "receipts" | "reports" | "display" | "drawer" | "login" | "status";
export type Decision = "printed" | "not_printed" | "done" | "failed";

export interface Call {
  attempt: number;
  call: string;
  args: unknown;
  sent: string | null;
  result: number | null;
  message?: string;
  answered?: string | null;
}

export interface Job {
  id: string;
  url: string;
  printer: string;
  kind: "receipt" | "report" | "display" | "drawer" | "login" | "status";
  state: JobState;
  attempts: number;
  reason: string;
  calls: Call[];
  created: string | null;
  started: string | null;
  finished: string | null;
  idempotency_key?: string;
  resolution?: string;
  result?: unknown;
}

export interface Printer {
  id: string;
  model: string;
  model_code: number;
  port: string;
  answering: boolean | null;
  status: { word: string; bits: string[]; result: number; message: string; [more: string]: unknown } | null;
  queue: number;
  job_in_progress: string | null;
  stopped: string | null;
  [more: string]: unknown;
}

export interface ReceiptItem { name: string; price: string; rate: string; quantity?: string; [more: string]: unknown }
export interface ReceiptDocument { header?: string[]; items: ReceiptItem[]; [more: string]: unknown }

export class TarvikError extends Error {
  readonly name: "TarvikError";
  /** service: the service answered with an error; network: no answer; local-network-access-denied: the
   * browser kept the page from the service (Local Network Access not granted); timeout: a wait ran out. */
  kind: ErrorKind;
  /** The HTTP status, the service's error code and the field at fault (kind "service"). */
  status: number | null;
  code: string | null;
  field: string | null;
  /** Seconds from Retry-After, when the service sent it. */
  retryAfter: number | null;
  /** The job as last seen (kind "timeout"). */
  job: Job | null;
}

export interface ClientOptions {
  /** Default "http://127.0.0.1:8420". */
  baseUrl?: string;
  /** The service's API token (the file `token` in its state folder). */
  token?: string;
  /** How often a request is sent again after a network error or a 503 (default 4). */
  retries?: number;
  /** The first back-off (default 250 ms), doubling up to retryDelayMaxMs (default 4000 ms). */
  retryDelayMs?: number;
  retryDelayMaxMs?: number;
  fetch?: typeof fetch;
}

export interface SubmitOptions {
  /** The Idempotency-Key; one is made (crypto.randomUUID) when none is given. */
  key?: string;
  /** Seconds the service may hold the answer until the job has an outcome. */
  wait?: number;
  signal?: AbortSignal;
}

export type ServiceEvent =
  | { type: "printer"; data: Printer }
  | { type: "job"; data: Job }
  | { type: "resync"; data: unknown }
  | { type: string; data: unknown };

export interface EventOptions {
  onEvent?: (event: ServiceEvent) => void;
  onOpen?: () => void;
  onError?: (error: unknown) => void;
  /** Open the stream again after a failure (default true), after reconnectMs (default 2000). */
  reconnect?: boolean;
  reconnectMs?: number;
}

export interface EventStream {
  close(): void;
  /** Settles when the stream ends for good: fulfilled after close(), rejected with the lasting error. */
  closed: Promise<void>;
}

export function addressSpaceOf(hostname: string): "loopback" | "local" | null;

export class TarvikClient {
  constructor(options?: ClientOptions);
  readonly baseUrl: string;
  token: string;
  submitReceipt(printer: string, document: ReceiptDocument, options?: SubmitOptions): Promise<Job>;
  submitJob(printer: string, kind: JobKind, document?: unknown, options?: SubmitOptions): Promise<Job>;
  job(id: string, options?: { signal?: AbortSignal }): Promise<Job>;
  jobs(printer: string, options?: { limit?: number; signal?: AbortSignal }): Promise<Job[]>;
  printers(options?: { signal?: AbortSignal }): Promise<Printer[]>;
  printer(id: string, options?: { signal?: AbortSignal }): Promise<Printer>;
  /** The job once it is printed, not_printed, done, failed or uncertain. */
  waitForFinal(id: string, options?: { timeoutMs?: number; signal?: AbortSignal }): Promise<Job>;
  resolve(id: string, decision: Decision, options?: { signal?: AbortSignal }): Promise<Job>;
  events(options?: EventOptions): EventStream;
  /** One request as it is (path from "/v1/..."), with the token and the address space; the answer
   * whatever its status. A failure without an answer is a TarvikError, as everywhere. */
  send(path: string, options?: { method?: string; body?: unknown; headers?: Record<string, string>; signal?: AbortSignal }): Promise<Response>;
}
