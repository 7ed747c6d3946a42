// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, type FakeShell } from "@test-support/fake";
import { getRunningExports } from "@/runs/running-exports";

import { EditingView, type EditingViewProps } from "./editing-view";

const toasts = vi.hoisted(() => ({ success: [] as unknown[][], error: [] as unknown[][] }));
vi.mock("@/ui/toaster", () => ({
  toastSuccess: (...args: unknown[]) => toasts.success.push(args),
  toastError: (...args: unknown[]) => toasts.error.push(args),
}));

const screens: string[] = [];

const ANALYSIS = [
  { start: 2, end: 4 },
  { start: 6, end: 9 },
];
const EDITED = [
  { start: 2.5, end: 4 },
  { start: 6, end: 9 },
  { start: 12, end: 13 },
];
const RESULTS = JSON.stringify({ intervals: ANALYSIS, totalDetections: 40, elapsedSeconds: 12 });
const VIDEO = "/home/anna/Video/partita.mp4";

let fake: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  toasts.success.length = 0;
  toasts.error.length = 0;
  screens.length = 0;
  fake = installFakeShell({ projects: [{ id: "p1", name: "Finale", video_path: VIDEO, status: "completed", results_json: RESULTS }] });
});
afterEach(async () => {
  cleanup();
  await vi.advanceTimersByTimeAsync(10);
  fake.uninstall();
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const PROPS: EditingViewProps = { projectId: "p1", projectName: "Finale", projectVideoPath: VIDEO, projectResultsJson: RESULTS };

/** Mounts the view, lets it load, and gives its video a duration. */
async function mount(props: Partial<EditingViewProps> = {}) {
  const view = render(<EditingView {...PROPS} {...props} />);
  await advance(10);
  const video = document.querySelector("video");
  if (video) {
    Object.defineProperty(video, "duration", { value: 20, configurable: true });
    fireEvent(video, new Event("durationchange"));
  }
  return { ...view, video };
}

const rows = () => [...document.querySelectorAll("[data-slot=segment-list] button")].map((b) => b.textContent);
const saves = () => fake.backend.callsOf("save_edit_intervals");
const writes = () => fake.backend.calls.filter((c) => c.cmd === "save_edit_intervals" || c.cmd === "init_edit_source");
const stored = () => JSON.parse(fake.store.edit("p1")?.intervals_json ?? "null");
const badge = () => document.querySelector("[data-slot=save-badge]")?.textContent ?? null;
const key = (k: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key: k, ctrlKey: true, bubbles: true, cancelable: true, ...init });
  act(() => {
    window.dispatchEvent(event);
  });
  return event.defaultPrevented;
};
/** Moves the playhead as the element reports it after a seek. */
const playheadAt = (t: number) =>
  act(() => {
    const video = document.querySelector("video")!;
    video.currentTime = t;
    fireEvent(video, new Event("seeked"));
  });
/** Moves the playhead the way the segment list does. */
const goToRow = (index: number) => fireEvent.click(document.querySelectorAll("[data-slot=segment-list] button")[index]);

describe("loading", () => {
  it("shows the loader, then the stored edits when the analysis is unchanged, writing nothing", async () => {
    fake.store.setEdit("p1", JSON.stringify(EDITED), JSON.stringify(ANALYSIS));
    render(<EditingView {...PROPS} />);
    expect(screen.getByText("Caricamento editor video...")).toBeTruthy();
    await advance(10);
    expect(rows()).toHaveLength(3);
    expect(document.querySelector("video")?.getAttribute("src")).toBe(`http://velvideo.localhost/${encodeURIComponent(VIDEO)}`);
    await advance(1000);
    expect(writes()).toEqual([]);
  });

  it("without stored edits makes the analysis the source and shows it", async () => {
    await mount();
    expect(rows()).toHaveLength(2);
    expect(fake.backend.callsOf("init_edit_source")).toEqual([{ projectId: "p1", intervalsJson: JSON.stringify(ANALYSIS) }]);
    await advance(1000);
    expect(saves()).toEqual([]);
  });

  it("a failed read shows the error and writes nothing", async () => {
    fake.store.setEdit("p1", JSON.stringify(EDITED), "[]");
    fake.backend.fail("get_edit_data", "database is locked");
    await mount();
    expect(screen.getByText("Errore di inizializzazione: database is locked")).toBeTruthy();
    expect(document.querySelector("video")).toBeNull();
    await advance(1000);
    expect(writes()).toEqual([]);
    expect(stored()).toEqual(EDITED);
  });

  it("without a video path shows that the extraction comes first", async () => {
    await mount({ projectVideoPath: null });
    expect(screen.getByText("Nessun video caricato. Completa prima l'estrazione.")).toBeTruthy();
    expect(fake.backend.calls).toEqual([]);
  });

  it("a project without rallies disables the tools, the timeline and the export", async () => {
    await mount({ projectResultsJson: JSON.stringify({ intervals: [], totalDetections: 0, elapsedSeconds: 1 }) });
    expect(screen.getByText("Nessuno scambio rilevato in questo video.")).toBeTruthy();
    for (const name of ["Nuovo intervallo", "Dividi", "Elimina", "Esporta", "Apri menu esportazione"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled, name).toBe(true);
    expect(document.querySelector("[data-slot=desktop-timeline]")?.hasAttribute("data-disabled")).toBe(true);
    expect(screen.getByText("Nessun segmento in questo progetto.")).toBeTruthy();
  });

  it("puts the playhead on the first interval once the duration is known", async () => {
    fake.store.setEdit("p1", JSON.stringify(EDITED), JSON.stringify(ANALYSIS));
    const { video } = await mount();
    expect(video!.currentTime).toBe(2.5);
  });
});

describe("autosave", () => {
  beforeEach(() => fake.store.setEdit("p1", JSON.stringify(ANALYSIS), JSON.stringify(ANALYSIS)));

  it("writes an edit 250 ms after it, with the saving and saved badge", async () => {
    await mount();
    let answer = () => {};
    fake.backend.add("save_edit_intervals", ({ args }) => {
      fake.store.setEdit("p1", args.text("intervalsJson"), JSON.stringify(ANALYSIS));
      return new Promise((resolve) => (answer = () => resolve(null)));
    });
    goToRow(0);
    expect(key("q")).toBe(true);
    expect(rows()).toHaveLength(1);
    await advance(249);
    expect(saves()).toEqual([]);
    await advance(1);
    expect(badge()).toBe("Salvataggio...");
    answer();
    await advance(5);
    expect(stored()).toEqual([ANALYSIS[1]]);
    expect(badge()).toBe("Salvato");
    await advance(1000);
    expect(badge()).toBeNull();
  });

  it("an undo before the timer writes nothing", async () => {
    await mount();
    goToRow(0);
    key("q");
    await advance(100);
    key("z");
    await advance(1000);
    expect(saves()).toEqual([]);
  });

  it.each<[string, () => void]>([
    [
      "the page hides",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
        delete (document as { visibilityState?: string }).visibilityState;
      },
    ],
    ["the page goes", () => window.dispatchEvent(new Event("pagehide"))],
    ["the window is about to close", () => window.dispatchEvent(new Event("beforeunload"))],
    ["the editor goes", () => cleanup()],
  ])("an edit is written at once when %s", async (_name, leave) => {
    await mount();
    goToRow(0);
    key("q");
    await advance(50);
    act(leave);
    await advance(5);
    expect(saves()).toEqual([{ projectId: "p1", intervalsJson: JSON.stringify([ANALYSIS[1]]) }]);
  });

  it("a failed save toasts and shows the error, and the next change writes again", async () => {
    await mount();
    fake.backend.fail("save_edit_intervals", "Failed to save edit intervals: disk I/O error");
    goToRow(0);
    key("q");
    await advance(260);
    expect(toasts.error).toEqual([["Errore salvataggio", "Failed to save edit intervals: disk I/O error"]]);
    expect(badge()).toBe("Errore salvataggio");
    fake.store.register(fake.backend);
    key("z");
    goToRow(1);
    key("q");
    await advance(260);
    expect(stored()).toEqual([ANALYSIS[0]]);
    expect(badge()).toBe("Salvato");
  });
});

describe("shortcuts", () => {
  beforeEach(() => fake.store.setEdit("p1", JSON.stringify(ANALYSIS), JSON.stringify(ANALYSIS)));

  it("Ctrl+I in a gap adds an interval; Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z undo and redo it", async () => {
    await mount();
    playheadAt(5);
    expect(key("i")).toBe(true);
    expect(rows()).toHaveLength(3);
    expect(key("z")).toBe(true);
    expect(rows()).toHaveLength(2);
    expect(key("y")).toBe(true);
    expect(rows()).toHaveLength(3);
    key("z");
    expect(key("Y", { shiftKey: true })).toBe(false);
    expect(rows()).toHaveLength(2);
    key("Z", { shiftKey: true });
    expect(rows()).toHaveLength(3);
  });

  it("Ctrl+I inside an interval leaves the key alone, Ctrl+B there splits", async () => {
    await mount();
    playheadAt(7);
    expect(key("i")).toBe(false);
    expect(rows()).toHaveLength(2);
    expect(key("b")).toBe(true);
    expect(rows()).toHaveLength(3);
  });

  it("Ctrl+Q in a gap suppresses the key and changes nothing", async () => {
    await mount();
    playheadAt(5);
    expect(key("q")).toBe(true);
    expect(rows()).toHaveLength(2);
  });

  it("keys typed in a text field are left alone", async () => {
    await mount();
    goToRow(0);
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    const event = new KeyboardEvent("keydown", { key: "q", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      input.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(false);
    expect(rows()).toHaveLength(2);
    input.remove();
  });

  it("keys are left alone while the expanded player is open", async () => {
    await mount();
    goToRow(0);
    fireEvent.click(screen.getByRole("button", { name: "Schermo intero" }));
    expect(key("q")).toBe(false);
    expect(rows()).toHaveLength(2);
  });
});

describe("export", () => {
  beforeEach(() => {
    fake.store.setEdit("p1", JSON.stringify(ANALYSIS), JSON.stringify(ANALYSIS));
    fake.desktop.savePath = "/home/anna/Video/Finale.mp4";
  });

  it("runs to the success toast, showing the progress dialog meanwhile", async () => {
    const release = fake.desktop.holdExports();
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Esporta" }));
    await advance(10);
    const dialog = screen.getByRole("dialog", { name: "Esportazione video" });
    expect(dialog.textContent).toContain("Analisi del video sorgente...");
    expect(dialog.textContent).toContain("0/3");
    expect(dialog.textContent).toContain("—");
    expect((screen.getByRole("button", { name: "Esporta" }) as HTMLButtonElement).disabled).toBe(true);
    release();
    await advance(20);
    expect(screen.queryByRole("dialog", { name: "Esportazione video" })).toBeNull();
    expect(toasts.success.map((t) => t.slice(0, 2))).toEqual([["Esportazione completata", "Finale.mp4"]]);
    expect(fake.backend.callsOf("export_trimmed_video")).toEqual([{ projectId: "p1", outputPath: "/home/anna/Video/Finale.mp4", selectedIndices: null }]);
  });

  it("exports the list on screen: an edit still waiting for its save is written first", async () => {
    await mount();
    goToRow(0);
    key("q");
    fireEvent.click(screen.getByRole("button", { name: "Esporta" }));
    await advance(20);
    const calls = fake.backend.calls.map((c) => c.cmd).filter((c) => c === "save_edit_intervals" || c === "export_trimmed_video");
    expect(calls).toEqual(["save_edit_intervals", "export_trimmed_video"]);
    expect(stored()).toEqual([ANALYSIS[1]]);
  });

  it("a failure keeps the dialog with the error until Chiudi", async () => {
    fake.backend.fail("export_trimmed_video", "Failed to create output directory: Permission denied");
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Esporta" }));
    await advance(10);
    const dialog = screen.getByRole("dialog", { name: "Esportazione video" });
    expect(dialog.textContent).toContain("Esportazione non riuscita");
    expect(screen.getByRole("alert").textContent).toBe("Failed to create output directory: Permission denied");
    expect((screen.getByRole("button", { name: "Esporta" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Esporta" }));
    await advance(10);
    expect(fake.desktop.saveDialogs).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Chiudi" }));
    expect(screen.queryByRole("dialog", { name: "Esportazione video" })).toBeNull();
  });

  it("reports the editor's screen, and the export's while its dialog is open", async () => {
    const release = fake.desktop.holdExports();
    await mount({ onScreenChange: (shown) => screens.push(shown) });
    fireEvent.click(screen.getByRole("button", { name: "Esporta" }));
    await advance(10);
    release();
    await advance(20);
    cleanup();
    expect(screens).toEqual(["editor", "export", "editor"]);
  });

  it("the running export is still counted after the editor went away, until it ends", async () => {
    const release = fake.desktop.holdExports();
    const before = getRunningExports();
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Esporta" }));
    await advance(10);
    expect(getRunningExports()).toBe(before + 1);
    cleanup();
    await advance(10);
    expect(fake.backend.listenerCount("export-progress")).toBe(0);
    expect(getRunningExports()).toBe(before + 1);
    release();
    await advance(20);
    expect(getRunningExports()).toBe(before);
    expect(toasts.success.map((t) => t[0])).toEqual(["Esportazione completata"]);
  });
});
