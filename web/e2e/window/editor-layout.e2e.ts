// The editor's timeline card in the real window at the minimum, the default and the maximised
// size, under a window manager: the title, the hint, every tool, the ruler's labels, the playhead's
// knob and the line of a project whose analysis found nothing each take a place of their own.
import { makeVideo } from "../support/video-fixtures";
import { completedProject, declineConsent, expect, test, withWindowManager } from "./support";
import type { Session } from "./webdriver";
import { windowShot } from "./window-shot";
import { visibleWindows, xdotool } from "./x11";

withWindowManager();

interface Box {
  name: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface CardLayout {
  header: Box[];
  labels: Box[];
  knob: Box | null;
  empty: Box | null;
  card: Box;
  view: { width: number; height: number };
}

/** The boxes of the timeline card's parts, as the page lays them out. */
const cardLayout = (app: Session) =>
  app.execute<CardLayout>(`
    const card = document.querySelector("[data-slot=timeline-card]");
    const box = (e, name) => { const r = e.getBoundingClientRect(); return { name, left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const shown = (e) => e && e.getClientRects().length > 0 && e.getBoundingClientRect().width > 0;
    const one = (css, name) => { const e = card.querySelector(css); return shown(e) ? box(e, name) : null; };
    const tools = [...card.querySelectorAll("[data-slot=timeline-tools] button")].map((b) => box(b, b.getAttribute("aria-label") || b.textContent.trim()));
    return {
      header: [one("[data-slot=timeline-title]", "title"), one("[data-slot=timeline-hint]", "hint"), ...tools].filter(Boolean),
      labels: [...card.querySelectorAll("[data-ruler] span")].map((s) => box(s, "label " + s.textContent)),
      knob: one("[data-playhead]", "knob"),
      empty: one("[data-slot=timeline-empty]", "empty"),
      card: box(card, "card"),
      view: { width: innerWidth, height: innerHeight },
    };`);

const overlaps = (a: Box, b: Box) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

/** Every pair of parts that overlap, by name. The knob stands on the ruler band by design, so
 *  only its pairs with the rest count. */
function collisions(layout: CardLayout): string[] {
  const parts = [...layout.header, ...layout.labels, ...(layout.knob ? [layout.knob] : []), ...(layout.empty ? [layout.empty] : [])];
  const found: string[] = [];
  for (let i = 0; i < parts.length; i++)
    for (let j = i + 1; j < parts.length; j++) {
      const [a, b] = [parts[i], parts[j]];
      const rulerPair = (a.name === "knob" || a.name.startsWith("label")) && (b.name === "knob" || b.name.startsWith("label"));
      if (!rulerPair && overlaps(a, b)) found.push(`${a.name} / ${b.name}`);
    }
  for (const part of layout.header) if (part.left < layout.card.left || part.right > layout.card.right) found.push(`${part.name} outside the card`);
  return found;
}

/** A completed project of the video with these intervals, as its analysis leaves it. */
function projectWith(app: Session, video: string, name: string, intervals: { start: number; end: number }[]): Promise<string> {
  return completedProject(app, video, name, { intervals, totalDetections: intervals.length * 20, elapsedSeconds: 9 });
}

async function showProject(app: Session, id: string): Promise<void> {
  await app.execute(`document.querySelector('[data-project-id="${id}"]').click();`);
  await app.waitFor(`(() => { const v = document.querySelector("[data-slot=player-cell] video");
    return document.querySelector("[data-slot=timeline-card] [data-playhead]") && v && v.duration > 0; })()`);
}

const mainWindow = () => {
  const [id] = visibleWindows("Velmora");
  if (!id) throw new Error("no window titled Velmora");
  return id;
};

const maximised = (app: Session) => app.evaluate<boolean>(`() => window.__velmora.invoke("plugin:window|is_maximized", { label: "main" })`);

test("the timeline card's parts never overlap at the minimum, the default and the maximised window", async ({ app, home }) => {
  test.setTimeout(180_000);
  await declineConsent(app);
  const video = makeVideo(home.dir, "partita.mp4", { seconds: 40 });
  const ids = {
    partita: await projectWith(app, video, "Finale", [
      { start: 2, end: 8 },
      { start: 12, end: 20 },
      { start: 25, end: 33 },
    ]),
    vuota: await projectWith(app, video, "Senza scambi", []),
  };
  await app.execute("location.reload();");
  await app.waitFor(`document.querySelectorAll("[data-slot=project-row]").length === 2`);

  const sizes: Record<string, () => Promise<void>> = {
    default: async () => {},
    minimum: async () => {
      // The window keeps its minimum size, whatever is asked.
      xdotool("windowsize", mainWindow(), "800", "500");
      await app.waitFor(`innerWidth <= 1030`);
    },
    maximised: async () => {
      await app.evaluate(`() => window.__velmora.invoke("toggle_maximize_window")`);
      await expect.poll(() => maximised(app)).toBe(true);
      await app.waitFor(`innerWidth > 1300`);
    },
  };
  const failures: string[] = [];
  for (const [size, apply] of Object.entries(sizes)) {
    await apply();
    for (const [project, id] of Object.entries(ids)) {
      await showProject(app, id);
      await windowShot(app, test.info().outputDir, `timeline-${size}-${project}`);
      const layout = await cardLayout(app);
      console.log(
        `[editor-layout] ${size} ${layout.view.width}x${layout.view.height} ${project}: header ${JSON.stringify(layout.header.map((b) => [b.name, Math.round(b.top), Math.round(b.bottom)]))}`,
      );
      expect(layout.header.map((b) => b.name)).toEqual(
        expect.arrayContaining(["title", "Annulla", "Ripristina", "Nuovo intervallo", "Dividi", "Elimina", "Esporta"]),
      );
      expect(layout.labels.length).toBeGreaterThan(0);
      if (project === "vuota") expect(layout.empty).not.toBeNull();
      failures.push(...collisions(layout).map((c) => `${size} (${layout.view.width}x${layout.view.height}) ${project}: ${c}`));
    }
    if (size === "default") expect((await cardLayout(app)).header.map((b) => b.name)).toContain("hint");
    if (size === "maximised") {
      // Where the header holds the tools, it stays one 48 px row.
      const { header } = await cardLayout(app);
      const centres = header.map((b) => (b.top + b.bottom) / 2);
      expect(Math.max(...centres) - Math.min(...centres)).toBeLessThan(4);
    }
  }
  expect(failures).toEqual([]);
});
