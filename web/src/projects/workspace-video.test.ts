import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as commands from "@/bridge/commands";
import { installFakeShell, type FakeShell } from "@test-support/fake";
import type { Project } from "@/bridge/types/store";
import { videoUrl } from "@/bridge/video-url";
import {
  CODEC_TEXT,
  openProjectVideo,
  pickVideo,
  videoFailed,
  type WorkspaceVideoContext,
  type WorkspaceVideoDeps,
  type WorkspaceVideoState,
} from "@/projects/workspace-video";

const FRAME = "data:image/jpeg;base64,ZnJhbWU=";

// The store commands of the fake shell, with the dialog, the frame grab and the black test
// answered by the test.
function setUp(fake: FakeShell, overrides: Partial<WorkspaceVideoDeps> = {}) {
  let state: Partial<WorkspaceVideoState> = {};
  const patches: Partial<WorkspaceVideoState>[] = [];
  const logs: string[] = [];
  const deps: WorkspaceVideoDeps = {
    ...commands,
    openFileDialog: vi.fn(async () => "/media/partite/finale.mp4"),
    grabFrameAt: vi.fn(async () => FRAME),
    isBlankImage: vi.fn(async () => false),
    videoUrl,
    forgetThumbnail: vi.fn(),
    clearAnalysisSnapshot: vi.fn(),
    isIOS: () => false,
    probeVideo: vi.fn(async () => 404),
    ...overrides,
  };
  const ctx: WorkspaceVideoContext = {
    deps,
    update: (patch) => {
      patches.push(patch);
      state = { ...state, ...patch };
    },
    log: (message) => logs.push(message),
  };
  return { ctx, deps, logs, patches, state: () => state, fake };
}

describe("the workspace's video", () => {
  let fake: FakeShell;
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake = installFakeShell();
  });
  afterEach(() => fake.uninstall());

  describe("picking", () => {
    it("creates an untitled project for a video picked with no project and hands it on", async () => {
      const { ctx, deps, logs, state } = setUp(fake);
      const created = vi.fn<(p: Project) => void>();
      await pickVideo(ctx, { projectId: "", onProjectCreated: created, onProjectUpdated: vi.fn() });
      expect(deps.openFileDialog).toHaveBeenCalledWith({ multiple: false, filters: [{ name: "Video", extensions: ["mp4", "mov", "avi", "mkv", "webm"] }] });
      const project = created.mock.calls[0][0];
      expect(project).toMatchObject({ name: "Progetto senza titolo", video_path: "/media/partite/finale.mp4" });
      expect(fake.store.project(project.id)?.video_path).toBe("/media/partite/finale.mp4");
      expect(deps.forgetThumbnail).toHaveBeenCalledWith(project.id);
      expect(logs).toEqual(["Caricamento video in corso..."]);
      expect(state()).toMatchObject({ loading: false });
      expect(state().videoSrc).toBeUndefined();
    });

    it("gives an existing project the new video: status reset, snapshot cleared, new preview, stored play area", async () => {
      const p = fake.store.addProject({ name: "Finale", video_path: "/old.mp4", status: "error", progress: 40, poi: { x: 1, y: 2, width: 300, height: 200 } });
      const { ctx, deps, logs, state, patches } = setUp(fake);
      const updated = vi.fn();
      await pickVideo(ctx, { projectId: p.id, onProjectCreated: vi.fn(), onProjectUpdated: updated });
      expect(fake.store.project(p.id)).toMatchObject({ video_path: "/media/partite/finale.mp4", status: "idle", progress: 0 });
      expect(deps.clearAnalysisSnapshot).toHaveBeenCalledWith(p.id);
      expect(updated).toHaveBeenCalledTimes(1);
      expect(state()).toMatchObject({
        videoSrc: "http://velvideo.localhost/%2Fmedia%2Fpartite%2Ffinale.mp4",
        previewImage: FRAME,
        roi: { x: 1, y: 2, width: 300, height: 200 },
        loading: false,
      });
      // The earlier video's preview went before the new one came.
      expect(patches.findIndex((x) => x.previewImage === null)).toBeLessThan(patches.findIndex((x) => x.previewImage === FRAME));
      expect(fake.store.file(p.id, "preview.png")).toBe("ZnJhbWU=");
      expect(logs).toEqual(["Caricamento video in corso...", "Video caricato: finale.mp4"]);
    });

    it("does nothing when the dialog is cancelled", async () => {
      const { ctx, state } = setUp(fake, { openFileDialog: vi.fn(async () => null) });
      const created = vi.fn();
      await pickVideo(ctx, { projectId: "", onProjectCreated: created, onProjectUpdated: vi.fn() });
      expect(created).not.toHaveBeenCalled();
      expect(await commands.getProjects()).toEqual([]);
      expect(state()).toEqual({ loading: false });
    });

    it("shows a failure of the store", async () => {
      fake.backend.fail("update_project_video_path", "Invalid project id");
      const { ctx, logs, state } = setUp(fake);
      await pickVideo(ctx, { projectId: "p1", onProjectCreated: vi.fn(), onProjectUpdated: vi.fn() });
      expect(state()).toMatchObject({ error: "Errore: Invalid project id", loading: false });
      expect(logs).toContain("Errore caricamento video: Invalid project id");
    });

    it("on iOS moves the picked video into the project's folder", async () => {
      const { ctx, deps } = setUp(fake, { isIOS: () => true });
      const created = vi.fn<(p: Project) => void>();
      await pickVideo(ctx, { projectId: "", onProjectCreated: created, onProjectUpdated: vi.fn() });
      expect(deps.openFileDialog).toHaveBeenCalledWith(expect.objectContaining({ pickerMode: "video" }));
      const project = created.mock.calls[0][0];
      expect(project.video_path).toBe(`${fake.store.dataDir}/workspace/${project.id}/video.mp4`);
    });
  });

  describe("opening a project's video", () => {
    it("uses a stored preview that is not black and makes no new one", async () => {
      const p = fake.store.addProject({ name: "Finale", video_path: "/v/a.mp4", poi: { x: 10, y: 20, width: 100, height: 50 } });
      fake.store.setFile(p.id, "preview.png", "c3RvcmVk");
      const { ctx, deps, logs, state } = setUp(fake);
      await openProjectVideo(ctx, p.id, "/v/a.mp4");
      expect(deps.grabFrameAt).not.toHaveBeenCalled();
      expect(state()).toMatchObject({
        previewImage: "data:image/jpeg;base64,c3RvcmVk",
        videoSrc: videoUrl("/v/a.mp4"),
        roi: { x: 10, y: 20, width: 100, height: 50 },
      });
      expect(logs).toEqual(["Anteprima caricata dal database", "Caricamento video: /v/a.mp4", "Video caricato: a.mp4"]);
    });

    it.each([
      { what: "a black stored preview", stored: "YmxhY2s=", blank: async () => true },
      { what: "no stored preview", stored: null, blank: async () => false },
      { what: "an unreadable stored preview counts as not black", stored: "eA==", blank: async () => Promise.reject(new Error("decode")), kept: true },
    ])("with $what", async ({ stored, blank, kept }) => {
      const p = fake.store.addProject({ name: "Finale", video_path: "/v/a.mp4" });
      if (stored) fake.store.setFile(p.id, "preview.png", stored);
      const { ctx, deps, logs } = setUp(fake, { isBlankImage: vi.fn(blank) });
      await openProjectVideo(ctx, p.id, "/v/a.mp4");
      if (kept) {
        expect(deps.grabFrameAt).not.toHaveBeenCalled();
        return;
      }
      expect(deps.grabFrameAt).toHaveBeenCalledWith(videoUrl("/v/a.mp4"), expect.objectContaining({ quality: 0.85, timeoutMs: 15_000 }));
      const at = vi.mocked(deps.grabFrameAt).mock.calls[0][1].at;
      expect([at(1), at(100)]).toEqual([0.05, 0.1]);
      expect(fake.store.file(p.id, "preview.png")).toBe("ZnJhbWU=");
      expect(logs).toEqual(["Caricamento anteprima: /v/a.mp4", "Anteprima generata: a.mp4"]);
    });

    it("makes a new preview when the stored one cannot be read", async () => {
      fake.backend.fail("get_preview", "Failed to read preview: Permission denied");
      const p = fake.store.addProject({ name: "Finale", video_path: "/v/a.mp4" });
      const { ctx, deps } = setUp(fake);
      await openProjectVideo(ctx, p.id, "/v/a.mp4");
      expect(deps.grabFrameAt).toHaveBeenCalledTimes(1);
    });

    it.each([
      { failure: "Timeout caricamento anteprima", unavailable: true, error: "Errore anteprima: Timeout caricamento anteprima" },
      { failure: "Errore caricamento video per anteprima", unavailable: true, error: "Errore anteprima: Errore caricamento video per anteprima" },
      // The video element failed, but the file is served: the web view cannot decode it.
      { failure: "Errore caricamento video per anteprima", served: 206, unavailable: false, error: CODEC_TEXT },
      { failure: "404 Not Found", unavailable: true, error: "Errore anteprima: 404 Not Found" },
      { failure: "file notfound", unavailable: true, error: "Errore anteprima: file notfound" },
      { failure: "MEDIA_ERR_SRC_NOT_SUPPORTED", unavailable: false, error: CODEC_TEXT },
      { failure: "Unsupported video Format", unavailable: false, error: CODEC_TEXT },
      { failure: "The operation is insecure.", unavailable: false, error: "Errore anteprima: The operation is insecure." },
    ])("a grab failing with $failure (server answering $served)", async ({ failure, served, unavailable, error }) => {
      const p = fake.store.addProject({ name: "Finale", video_path: "/v/a.mp4" });
      const { ctx, logs, state } = setUp(fake, {
        grabFrameAt: vi.fn(async () => Promise.reject(new Error(failure))),
        probeVideo: vi.fn(async () => served ?? 404),
      });
      await openProjectVideo(ctx, p.id, "/v/a.mp4");
      expect(state()).toMatchObject({ error, sourceUnavailable: unavailable, loading: false });
      expect(logs).toContain(`Errore anteprima: ${failure}`);
    });
  });

  describe("a video the play-area editor cannot load", () => {
    it.each([
      { what: "a file that is gone", probe: async () => 404, patch: { sourceUnavailable: true }, line: "Errore caricamento video: HTTP 404" },
      {
        what: "a server that does not answer",
        probe: async () => Promise.reject(new TypeError("Failed to fetch")),
        patch: { sourceUnavailable: true },
        line: "Errore caricamento video: Failed to fetch",
      },
      { what: "a file the web view cannot decode", probe: async () => 206, patch: { error: CODEC_TEXT }, line: "Errore caricamento video: HTTP 206" },
    ])("$what", async ({ probe, patch, line }) => {
      const { ctx, logs, state } = setUp(fake, { probeVideo: vi.fn(probe) });
      await videoFailed(ctx, videoUrl("/v/a.mp4"));
      expect(state()).toEqual(patch);
      expect(logs).toEqual([line]);
    });
  });
});
