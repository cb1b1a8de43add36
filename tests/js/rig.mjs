// Virtual printers and a tarvikd over them for the client's tests, each test file in a folder of its
// own: tarvik-printer on pseudo-terminals, tarvikd on a loopback port it picks itself. The binaries
// come from $TARVIK_BUILD (default: build/linux under the source tree).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const source = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const build = process.env.TARVIK_BUILD || join(source, "build", "linux");
const sleep = ms => new Promise(done => setTimeout(done, ms));

export class VirtualPrinter {
  constructor(folder, name, model = 0) {
    Object.assign(this, { name, model, link: join(folder, name), journal: join(folder, `${name}.journal`),
                          control: join(folder, `${name}.control`) });
    this.process = spawn(join(build, "tarvik-printer"),
      ["--link", this.link, "--journal", this.journal, "--control", this.control, "--model", String(model)],
      { stdio: ["ignore", "ignore", openSync(join(folder, `${name}.stderr`), "w")] });
  }

  async ready() {
    for (const deadline = Date.now() + 10000; !(existsSync(this.link) && existsSync(this.control));) {
      if (Date.now() > deadline || this.process.exitCode !== null) throw new Error(`tarvik-printer ${this.name} did not start`);
      await sleep(20);
    }
  }

  /** One line of the printer's fault language, carried out at once. */
  fault(line) { writeFileSync(this.control, line + "\n"); }

  /** The receipts on the paper whose header holds this tag, cancelled ones left out. */
  receipts(tag) {
    if (!existsSync(this.journal)) return [];
    return readFileSync(this.journal, "utf8").split(/^==== .* ====\n/m)
      .filter(d => d.split("\n").some(line => line.trim() === tag) && !d.includes("PARAGON ANULOWANY"));
  }
}

/** Two quenda printers and a tarvikd over them; stop() ends all three and removes the folder. */
export async function startRig(settings = {}) {
  const folder = mkdtempSync(join(tmpdir(), "tarvik-js-"));
  const printers = [new VirtualPrinter(folder, "p1"), new VirtualPrinter(folder, "p2")];
  await Promise.all(printers.map(p => p.ready()));
  const config = join(folder, "tarvikd.json");
  writeFileSync(config, JSON.stringify({ backoff_min_ms: 100, backoff_max_ms: 500, status_interval_ms: 200, ...settings }));
  const service = spawn(join(build, "bin", "tarvikd"),
    ["--listen", "127.0.0.1:0", "--state", join(folder, "state"), "--config", config,
     ...printers.flatMap(p => ["--printer", `${p.name}=quenda:${p.link}`])],
    { stdio: ["ignore", "pipe", openSync(join(folder, "tarvikd.stderr"), "w")] });
  const line = await new Promise((done, fail) => {
    createInterface({ input: service.stdout }).once("line", done);
    service.once("exit", code => fail(new Error(`tarvikd ended (${code}): ${readFileSync(join(folder, "tarvikd.stderr"), "utf8")}`)));
  });
  const match = /http:\/\/127\.0\.0\.1:(\d+)\/v1/.exec(line);
  if (!match) throw new Error(`tarvikd did not start: ${line}`);
  const stopped = child => child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve() : new Promise(done => { child.once("exit", done); child.kill("SIGTERM"); });
  return {
    folder, printers, port: Number(match[1]), url: `http://127.0.0.1:${match[1]}`,
    token: readFileSync(join(folder, "state", "token"), "utf8").trim(),
    async stop() {
      await stopped(service);
      await Promise.all(printers.map(p => stopped(p.process)));
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
