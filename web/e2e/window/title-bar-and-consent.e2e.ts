// The title bar's window buttons and double click with a window manager (openbox) under Xvfb,
// driven by real X input (xdotool); the consent dialog across a restart of the application.

import { declineConsent, expect, startApp, test, withWindowManager, type AppHome } from "./support";
import type { Session } from "./webdriver";
import { visibleWindows, windowGeometry, xdotool } from "./x11";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const start = (home: AppHome) => startApp(home, { ready: "window.__velmoraClient && document.querySelector('[data-slot=application-page]')" });
const windowId = (): string | null => visibleWindows("Velmora")[0] ?? null;

async function until(what: string, condition: () => boolean | Promise<boolean>, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await condition()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const buttonNames = (app: Session) =>
  app.execute<string[]>(`return [...document.querySelectorAll("[data-slot=window-controls] button")].map((b) => b.getAttribute("aria-label"));`);

test.describe("the title bar with a window manager", () => {
  withWindowManager();

  test("maximises, restores, minimises and closes the window", async ({ home }) => {
    const { app, stop } = await start(home);
    try {
      await until("the window", () => windowId() !== null);
      const id = windowId()!;
      // The first start's engine test would keep every core busy while the pointer moves; an
      // analysis calls it off, and so does this test.
      await app.evaluate("() => window.__velmoraClient.engineStore.stopTestForAnalysis()");
      await app.waitFor(`document.querySelectorAll("[data-slot=window-controls] button").length === 3`);
      await declineConsent(app);
      expect(await buttonNames(app)).toEqual(["Riduci a icona", "Ingrandisci finestra", "Chiudi finestra"]);
      const normal = windowGeometry(id);

      // Where a point of the page is on the screen: the pointer is moved into the window and the
      // page tells where it saw it.
      await app.execute(`window.addEventListener("mousemove", (e) => { window.__pointer = [e.clientX, e.clientY]; });`);
      const toScreen = async (x: number, y: number) => {
        const g = windowGeometry(id);
        const probe = [g.x + Math.round(g.width / 2), g.y + Math.round(g.height / 2)];
        await app.execute("window.__pointer = null;");
        xdotool("mousemove", String(probe[0]), String(probe[1]));
        await app.waitFor("window.__pointer", 5000);
        const seen = await app.execute<[number, number]>("return window.__pointer;");
        return [String(Math.round(probe[0] - seen[0] + x)), String(Math.round(probe[1] - seen[1] + y))];
      };
      // The buttons, clicked with the real pointer.
      const clickButton = async (name: string) => {
        const at = await app.execute<{ x: number; y: number }>(
          `const r = document.querySelector('[aria-label="${name}"]').getBoundingClientRect();
           return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
        );
        xdotool("mousemove", ...(await toScreen(at.x, at.y)));
        await sleep(150);
        xdotool("click", "1");
      };
      // The window manager settles a change before the next one comes, as with a person.
      const settle = () => sleep(400);
      await clickButton("Ingrandisci finestra");
      await until("the maximised window", async () => (await buttonNames(app))[1] === "Ripristina finestra");
      expect(await app.evaluate<boolean>(`() => window.__velmora.invoke("plugin:window|is_maximized", { label: "main" })`)).toBe(true);
      // The window manager may resize the window a moment after the state has changed.
      await until("the screen's width", () => windowGeometry(id).width === 1440);
      await settle();
      await clickButton("Ripristina finestra");
      await until("the restored window", async () => (await buttonNames(app))[1] === "Ingrandisci finestra");
      await until("the width before", () => windowGeometry(id).width === normal.width);
      await settle();

      // A double click on the bar's empty middle maximises once; another one restores.
      const doubleClickBar = async () => {
        const width = await app.execute<number>("return window.innerWidth;");
        xdotool("mousemove", ...(await toScreen(width / 2, 12)));
        await sleep(150);
        xdotool("click", "--repeat", "2", "--delay", "80", "1");
      };
      await doubleClickBar();
      await until("the window maximised by a double click", async () => (await buttonNames(app))[1] === "Ripristina finestra");
      await sleep(600); // a second toggle would land now
      expect((await buttonNames(app))[1]).toBe("Ripristina finestra");
      await settle();
      await doubleClickBar();
      await until("the window restored by a double click", async () => (await buttonNames(app))[1] === "Ingrandisci finestra");

      await settle();
      // A plain click on the bar does not leave the window hanging on the pointer.
      const before = windowGeometry(id);
      const onBar = await toScreen(300, 12);
      xdotool("mousemove", ...onBar);
      xdotool("click", "1");
      await sleep(300);
      xdotool("mousemove_relative", "80", "60");
      await sleep(300);
      expect(windowGeometry(id)).toEqual(before);
      // Pressing and moving drags it.
      xdotool("mousemove", ...onBar);
      xdotool("mousedown", "1");
      await sleep(300);
      for (let i = 0; i < 4; i++) {
        xdotool("mousemove_relative", "20", "15");
        await sleep(80);
      }
      xdotool("mouseup", "1");
      await sleep(500);
      const after = windowGeometry(id);
      // (the window manager may hold back the first steps of the move)
      expect(after.x - before.x).toBeGreaterThanOrEqual(40);
      expect(after.y - before.y).toBeGreaterThanOrEqual(30);

      // The window keeps its minimum size.
      xdotool("windowsize", id, "800", "500");
      await sleep(500);
      const small = await app.execute<{ w: number; h: number }>("return { w: window.innerWidth, h: window.innerHeight };");
      expect(small.w).toBeGreaterThanOrEqual(1024);
      expect(small.h).toBeGreaterThanOrEqual(680);

      await clickButton("Riduci a icona");
      await until("the minimised window", () => app.evaluate<boolean>(`() => window.__velmora.invoke("plugin:window|is_minimized")`));
      // The close button ends the application.
      await app.execute(`document.querySelector('[aria-label="Chiudi finestra"]').click();`);
      await until("the window to go", () => windowId() === null);
    } finally {
      await stop();
    }
  });
});

test("the consent dialog asks on the first start and not after a restart", async ({ home }) => {
  const dialogShown = `!!document.querySelector("[data-slot=analytics-consent]")`;
  const first = await start(home);
  try {
    await first.app.waitFor(dialogShown);
    expect(await first.app.execute<string>(`return document.querySelector("[data-slot=dialog-title]").textContent;`)).toBe("Aiutaci a migliorare Velmora");
    await first.app.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent === "No, grazie").click();`);
    await first.app.waitFor(`!(${dialogShown})`);
    expect(await first.app.execute<string>(`return localStorage.getItem("velmora.analyticsConsent");`)).toBe("denied");
  } finally {
    await first.stop();
  }
  const second = await start(home);
  try {
    await second.app.evaluate("() => new Promise((r) => setTimeout(r, 1500))");
    expect(await second.app.execute<boolean>(`return ${dialogShown};`)).toBe(false);
    expect(await second.app.execute<string>(`return localStorage.getItem("velmora.analyticsConsent");`)).toBe("denied");
  } finally {
    await second.stop();
  }
});
