// A small W3C WebDriver client for WebKitWebDriver (Debian's webkit2gtk-driver), which starts
// the application with its automation flag and drives its main view.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import net from "node:net";

export interface WebDriverError extends Error {
  status: number;
  error: string;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A running WebKitWebDriver on a loopback port. */
export class WebDriverServer {
  private constructor(
    readonly url: string,
    private readonly child: ChildProcess,
  ) {}

  static async start(env: NodeJS.ProcessEnv, program = process.env.VELMORA_WEBDRIVER ?? "/usr/bin/WebKitWebDriver") {
    const port = await freePort();
    const child = spawn(program, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: ["ignore", "inherit", "inherit"] });
    const server = new WebDriverServer(`http://127.0.0.1:${port}`, child);
    for (let i = 0; i < 100; i++) {
      try {
        const res = await fetch(`${server.url}/status`);
        if (res.ok) return server;
      } catch {
        // not listening yet
      }
      if (child.exitCode !== null) throw new Error(`${program} ended with status ${child.exitCode}`);
      await sleep(100);
    }
    child.kill();
    throw new Error(`${program} did not answer on port ${port}`);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((r) => this.child.once("exit", r));
    this.child.kill("SIGTERM");
    await ended;
  }

  /** The processes the driver started (the application and its web processes), by id. */
  descendants(): number[] {
    const found: number[] = [];
    const walk = (pid: number) => {
      let children: number[];
      try {
        children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
      } catch {
        return; // gone already
      }
      for (const child of children) {
        found.push(child);
        walk(child);
      }
    };
    if (this.child.pid !== undefined) walk(this.child.pid);
    return found;
  }

  async request<T>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.url}${path}`, {
      method,
      headers: body === undefined ? undefined : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    const value = (text ? JSON.parse(text) : {}).value as T & { error?: string; message?: string };
    if (!res.ok) {
      const error = new Error(`${method} ${path}: ${res.status} ${value?.error ?? ""} ${value?.message ?? text}`) as WebDriverError;
      error.status = res.status;
      error.error = value?.error ?? "";
      throw error;
    }
    return value;
  }

  /** Starts the application (with the automation flag) and opens a session on its main view. */
  async newSession(binary: string, args: string[] = []): Promise<Session> {
    const value = await this.request<{ sessionId: string }>("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
      },
    });
    return new Session(this, value.sessionId);
  }
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class Session {
  constructor(
    private readonly server: WebDriverServer,
    readonly id: string,
  ) {}

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return this.server.request<T>(method, `/session/${this.id}${path}`, body);
  }

  navigate(url: string): Promise<void> {
    return this.call("POST", "/url", { url });
  }

  url(): Promise<string> {
    return this.call("GET", "/url");
  }

  title(): Promise<string> {
    return this.call("GET", "/title");
  }

  /** Runs a function body in the page; `arguments` holds args. */
  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script, args });
  }

  /** Runs a function body whose last argument is the callback that answers. */
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/async", { script, args });
  }

  /** Calls an async function of the page (its source text) with JSON arguments and answers its
   *  value; a rejection fails with its text. */
  async evaluate<T>(fn: string, ...args: unknown[]): Promise<T> {
    const answer = await this.executeAsync<{ ok?: T; err?: string }>(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn})(...Array.prototype.slice.call(arguments, 0, -1)))
         .then((ok) => done({ ok }), (e) => done({ err: String(e && e.message ? e.message : e) }));`,
      ...args,
    );
    if (answer.err !== undefined) throw new Error(answer.err);
    return answer.ok as T;
  }

  /** Waits until a page expression is truthy. */
  async waitFor(expression: string, timeoutMs = 20_000): Promise<void> {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (await this.execute<boolean>(`return !!(${expression});`).catch(() => false)) return;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${expression}`);
  }

  async find(css: string): Promise<string> {
    const value = await this.call<Record<string, string>>("POST", "/element", { using: "css selector", value: css });
    return value[ELEMENT];
  }

  async text(css: string): Promise<string> {
    return this.call("GET", `/element/${await this.find(css)}/text`);
  }

  async click(css: string): Promise<void> {
    await this.call("POST", `/element/${await this.find(css)}/click`, {});
  }

  /** Types text into an element as key presses ("\uE007" is Enter). */
  async type(css: string, text: string): Promise<void> {
    await this.call("POST", `/element/${await this.find(css)}/value`, { text });
  }

  /** Presses the mouse at a point of the view, moves it to others in `stepMs` each, and lets go. */
  async drag(points: readonly { x: number; y: number }[], stepMs = 150): Promise<void> {
    const [first, ...rest] = points;
    if (!first) return;
    const at = (p: { x: number; y: number }) => ({ x: Math.round(p.x), y: Math.round(p.y), origin: "viewport" });
    await this.call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", duration: 0, ...at(first) },
            { type: "pointerDown", button: 0 },
            ...rest.map((p) => ({ type: "pointerMove", duration: stepMs, ...at(p) })),
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.call("DELETE", "/actions");
  }

  /** Presses and releases one key (a WebDriver key code such as "\uE014" for Right) on the
   *  focused element, as a person's key press. */
  async pressKey(key: string): Promise<void> {
    await this.call("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: key },
            { type: "keyUp", value: key },
          ],
        },
      ],
    });
    await this.call("DELETE", "/actions");
  }

  /** A PNG screenshot of the view. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call<string>("GET", "/screenshot"), "base64");
  }

  /** Ends the session; the application closes its window and ends. */
  async close(): Promise<void> {
    await this.server.request("DELETE", `/session/${this.id}`);
  }
}

/** Waits until none of the processes is left (they may outlive their parent for a moment). */
export async function processesEnded(pids: number[], timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (pids.some((pid) => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z "))) {
    if (Date.now() > end) return;
    await sleep(100);
  }
}
