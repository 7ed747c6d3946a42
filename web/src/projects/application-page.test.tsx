// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeShell, sqliteDateTime, type FakeShell, type ProjectSeed } from "@test-support/fake";
import { ApplicationPage } from "@/projects/application-page";
import { resetRunManagerForTests, startAnalysis } from "@/runs/analysis-run-manager";
import { resetAnalysisState } from "@/runs/analysis-state";
import { FakePipeline } from "@test-support/runs/fake-pipeline";
import { CONSENT_KEY } from "@/frame/consent-store";

vi.mock("@/frame/screen-timer", () => ({ startScreenTimer: () => () => {} }));

// A desk layout: a wide window with a mouse.
function stubMedia() {
  Object.defineProperty(window, "matchMedia", {
    configurable: true,
    value: (query: string) => ({
      matches: !query.includes("coarse"),
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }),
  });
}

let fake: FakeShell;
let pipelines: FakePipeline[];

function mount(projects: ProjectSeed[] = []) {
  fake = installFakeShell({ projects });
  render(<ApplicationPage />);
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));
const rowNames = () => [...document.querySelectorAll("[data-slot=project-row]")].map((r) => r.querySelector(".truncate")?.textContent);
const row = (name: string) => [...document.querySelectorAll<HTMLElement>("[data-slot=project-row]")].find((r) => r.textContent?.includes(name))!;
const title = () => document.querySelector("[data-slot=project-title]")?.textContent;
const subtitle = () => document.querySelector("[data-slot=project-subtitle]")?.textContent;

async function openMenuItem(name: string) {
  fireEvent.click(screen.getByRole("button", { name: "Impostazioni progetto" }));
  await settle();
  const item = await screen.findByRole("menuitem", { name });
  fireEvent.click(item);
  await settle();
}

beforeEach(() => {
  stubMedia();
  // The consent question was answered at an earlier start.
  localStorage.setItem(CONSENT_KEY, "denied");
  vi.spyOn(console, "warn").mockImplementation(() => {});
  resetAnalysisState();
  pipelines = [];
  resetRunManagerForTests({
    createPipeline: (src, model) => {
      const p = new FakePipeline(src, model);
      pipelines.push(p);
      return p;
    },
  });
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

describe("the application page", () => {
  it("starts with no project, makes one and selects it", async () => {
    mount();
    await settle();
    expect(screen.getByText("Nessun progetto")).toBeTruthy();
    expect(title()).toBe("Velmora Studio");
    expect(screen.getByText("Scegli il video della partita")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Nuovo progetto" }));
    await settle();
    expect(rowNames()).toEqual(["Progetto senza titolo"]);
    expect(row("Progetto senza titolo").getAttribute("aria-current")).toBe("true");
    expect(title()).toBe("Progetto senza titolo");
    expect(subtitle()).toBe("Oggi · Da configurare");
    expect(within(row("Progetto senza titolo")).getByText("Oggi · Da analizzare")).toBeTruthy();
  });

  it("lists projects by their last activity with their day, status and progress", async () => {
    const now = Date.now();
    mount([
      {
        id: "done",
        name: "Finale",
        status: "completed",
        progress: 100,
        video_path: "/v/finale.mp4",
        created_at: sqliteDateTime(now - 30 * 86_400_000),
        updated_at: sqliteDateTime(now - 86_400_000),
      },
      { id: "cut", name: "Semifinale", status: "extracting", progress: 42.7, video_path: "/v/semi.mp4", created_at: sqliteDateTime(now - 3_600_000) },
      { id: "old", name: "Quarti", status: "error", progress: 10, created_at: "2025-03-03 12:00:00", updated_at: "" },
    ]);
    await settle();
    expect(rowNames()).toEqual(["Semifinale", "Finale", "Quarti"]);
    expect(within(row("Finale")).getByText("Ieri · Pronto")).toBeTruthy();
    expect(within(row("Quarti")).getByText("03 mar · Errore")).toBeTruthy();
    // Left "extracting" by an earlier start: paused, with its progress.
    const ring = within(row("Semifinale")).getByRole("progressbar");
    expect(ring.getAttribute("aria-label")).toBe("Analisi in pausa al 43%");
    expect(ring.textContent).toBe("42");
    expect(within(row("Semifinale")).getByText("Oggi · In pausa")).toBeTruthy();
    expect(fake.store.project("cut")).toMatchObject({ status: "paused", progress: 42.7 });
  });

  it("shows a running analysis's progress in the sidebar and notifies its completion", async () => {
    mount([{ id: "p1", name: "Finale", video_path: "/v/finale.mp4" }]);
    await settle();
    await act(() => startAnalysis("p1", { videoSrc: "http://velvideo.localhost/x", roi: null, showPreview: true, logs: [], progress: 0 }));
    act(() => pipelines[0].progress(37.4));
    await settle();
    expect(within(row("Finale")).getByRole("progressbar").getAttribute("aria-label")).toBe("Analisi al 37%");
    expect(within(row("Finale")).getByText("Oggi · Analisi in corso")).toBeTruthy();
    act(() => pipelines[0].finish());
    await settle();
    expect(fake.backend.callsOf("notify_if_unfocused")).toEqual([{ title: "Analisi completata", body: "Finale" }]);
    expect(within(row("Finale")).getByText("Oggi · Pronto")).toBeTruthy();
  });

  it("deletes the only project at once and shows the new-project workspace", async () => {
    mount([{ id: "p1", name: "Finale" }]);
    await settle();
    fireEvent.click(row("Finale"));
    await settle();
    expect(title()).toBe("Finale");
    await openMenuItem("Elimina progetto");
    expect(fake.store.project("p1")).toBeUndefined();
    expect(screen.getByText("Nessun progetto")).toBeTruthy();
    expect(title()).toBe("Velmora Studio");
    expect(screen.getByText("Scegli il video della partita")).toBeTruthy();
  });

  it("stops a running analysis before deleting its project, then selects the next one", async () => {
    mount([
      { id: "p1", name: "Finale", video_path: "/v/finale.mp4" },
      { id: "p2", name: "Semifinale", created_at: "2020-01-01 00:00:00" },
    ]);
    await settle();
    fireEvent.click(row("Finale"));
    await settle();
    await act(() => startAnalysis("p1", { videoSrc: "http://velvideo.localhost/x", roi: null, showPreview: true, logs: [], progress: 0 }));
    // How many commands had been called when the run was stopped.
    let callsAtAbort = -1;
    const abort = pipelines[0].abort.bind(pipelines[0]);
    pipelines[0].abort = () => {
      callsAtAbort = fake.backend.calls.length;
      abort();
    };
    await openMenuItem("Elimina progetto");
    const deleteAt = fake.backend.calls.findIndex((c) => c.cmd === "delete_project");
    expect(callsAtAbort).toBeGreaterThanOrEqual(0);
    expect(deleteAt).toBeGreaterThanOrEqual(callsAtAbort);
    expect(fake.store.project("p1")).toBeUndefined();
    expect(title()).toBe("Semifinale");
  });

  it("renames the project in its header", async () => {
    mount([{ id: "p1", name: "Finale" }]);
    await settle();
    fireEvent.click(row("Finale"));
    await settle();
    fireEvent.click(screen.getByRole("heading", { name: "Finale" }));
    const input = screen.getByRole("textbox", { name: "Rinomina progetto" });
    fireEvent.change(input, { target: { value: "Finale femminile" } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.blur(input);
    await settle();
    expect(fake.backend.callsOf("update_project_name")).toEqual([{ id: "p1", name: "Finale femminile" }]);
    expect(title()).toBe("Finale femminile");
    expect(rowNames()).toEqual(["Finale femminile"]);
  });

  it("enables the re-analysis only for a completed project and the log only with something to show", async () => {
    mount([{ id: "p1", name: "Finale" }]);
    await settle();
    fireEvent.click(row("Finale"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Impostazioni progetto" }));
    await settle();
    const disabled = (name: string) => screen.getByRole("menuitem", { name }).getAttribute("aria-disabled") === "true";
    expect([disabled("Rinomina"), disabled("Rianalizza"), disabled("Log di analisi"), disabled("Elimina progetto")]).toEqual([false, true, true, false]);
    expect(screen.queryByRole("menuitem", { name: "Dettagli progetto" })).toBeNull();
  });
});
