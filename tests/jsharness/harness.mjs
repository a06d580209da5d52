// Shared by the page-script tests: the table as the program prints it, the fixture pages, and one
// headless Chromium driven over the DevTools protocol on a pipe.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, "../../resources/site-scripts");
export const fixtureDir = path.resolve(here, "../context/site-scripts");

// The composed table and forURL's answer for each of `urls`.
export function loadTable(urls = []) {
  const program = process.env.LQ_SITE_SCRIPTS;
  if (!program) throw new Error("LQ_SITE_SCRIPTS names the table program");
  const out = execFileSync(program, urls, { maxBuffer: 64 << 20, env: { ...process.env, QT_QPA_PLATFORM: "offscreen" } });
  const table = JSON.parse(out.toString("utf8"));
  table.byName = new Map(table.entries.map((e) => [e.name, e]));
  table.byName.set("generic", table.generic);
  return table;
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Pages are served over TLS with a throwaway certificate: many of the services are on the browser's
// HSTS preload list, so plain HTTP would be turned into HTTPS before it left the browser.
function makeCertificate(dir) {
  const key = path.join(dir, "key.pem");
  const cert = path.join(dir, "cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=fixtures",
    "-days", "1", "-keyout", key, "-out", cert], { stdio: "ignore" });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

// Serves the page registered for a URL's path and query, whatever host the browser asked for.
export class FixtureServer {
  constructor(dir) {
    this.pages = new Map();
    this.server = https.createServer(makeCertificate(dir), (req, res) => {
      const key = req.headers.host.replace(/:\d+$/, "") + req.url;
      const body = this.pages.get(key);
      res.writeHead(body === undefined ? 404 : 200, { "content-type": "text/html; charset=utf-8" });
      res.end(body === undefined ? "<!doctype html><title>missing</title>" : body);
    });
  }
  async start() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return this.server.address().port;
  }
  // The page the browser gets at `url` (host and path as the browser sends them).
  put(url, html) {
    const u = new URL(url);
    this.pages.set(u.hostname + u.pathname + u.search, html);
  }
  stop() {
    this.server.closeAllConnections?.();
    this.server.close();
  }
}

export class Chromium {
  static async launch(port) {
    const profile = tempDir("lq-chromium-");
    const args = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-extensions", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
      "--ignore-certificate-errors", `--user-data-dir=${profile}`,
      `--host-resolver-rules=MAP * 127.0.0.1:${port}`, "--remote-debugging-pipe", "about:blank"];
    const child = spawn(process.env.LQ_CHROMIUM || "chromium", args,
      { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    const browser = new Chromium(child, profile);
    child.stderr.on("data", (d) => { browser.log += d.toString(); });
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.log = "";
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = [];
    let buffer = "";
    child.stdio[4].on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      let end;
      while ((end = buffer.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.dispatch(message);
      }
    });
    child.on("exit", (code) => {
      for (const { reject } of this.waiting.values()) reject(new Error(`chromium exited (${code}): ${this.log}`));
      this.waiting.clear();
    });
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const pending = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (!pending) return;
      if (message.error) pending.reject(new Error(JSON.stringify(message.error)));
      else pending.resolve(message.result);
      return;
    }
    this.listeners = this.listeners.filter((l) => !l(message));
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  // Resolves with the first event for which `match` is true.
  event(match) {
    return new Promise((resolve) => {
      this.listeners.push((m) => (match(m) ? (resolve(m), true) : false));
    });
  }

  async newPage() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    await this.send("Page.enable", {}, sessionId);
    return new Page(this, sessionId, targetId);
  }

  async close() {
    try {
      await Promise.race([this.send("Browser.close"), new Promise((r) => setTimeout(r, 3000))]);
    } catch {
      // Already gone.
    }
    if (this.child.exitCode === null) {
      const exited = new Promise((r) => this.child.once("exit", r));
      this.child.kill("SIGKILL");
      await exited;
    }
    // Helper processes may still write into the profile for a moment after the browser is gone.
    for (let attempt = 0; attempt < 10; attempt++) {
      try {
        fs.rmSync(this.profile, { recursive: true, force: true });
        return;
      } catch {
        await new Promise((r) => setTimeout(r, 200));
      }
    }
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
  }

  async goto(url) {
    const loaded = this.browser.event((m) => m.sessionId === this.sessionId && m.method === "Page.loadEventFired");
    const result = await this.browser.send("Page.navigate", { url }, this.sessionId);
    if (result.errorText) throw new Error(`${url}: ${result.errorText}`);
    await loaded;
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.browser.send("Runtime.evaluate",
      { expression, returnByValue: true, awaitPromise: true }, this.sessionId);
    if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails));
    return result.value;
  }

  async close() {
    await this.browser.send("Target.closeTarget", { targetId: this.targetId });
  }
}

// One browser and one server for a whole test file.
export async function startBrowser() {
  const server = new FixtureServer(tempDir("lq-fixtures-"));
  const port = await server.start();
  const browser = await Chromium.launch(port);
  const page = await browser.newPage();
  return {
    server, browser, page,
    // Loads `html` at `url` and runs `script` there; `after` is evaluated afterwards.
    async run(url, html, script, after) {
      server.put(url, html);
      await page.goto(url);
      const value = await page.evaluate(script);
      return after ? { value, after: await page.evaluate(after) } : value;
    },
    async stop() {
      await browser.close();
      server.stop();
    },
  };
}

export function fixture(file) {
  return fs.readFileSync(path.join(fixtureDir, file), "utf8");
}
