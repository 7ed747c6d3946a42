import { beforeEach, describe, expect, it, vi } from "vitest";

import type { GrabOptions } from "@/projects/frame-capture";
import { ThumbnailCache, type ThumbnailDeps } from "@/projects/thumbnail-cache";

interface PendingGrab {
  url: string;
  options: GrabOptions;
  resolve(dataUrl: string): void;
  reject(error: unknown): void;
}

// A store of thumbnails and a frame grab that the test answers one call at a time.
function setUp(stored: Record<string, string> = {}) {
  const saved = new Map(Object.entries(stored));
  const grabs: PendingGrab[] = [];
  const deps: ThumbnailDeps = {
    getThumbnail: vi.fn(async (id: string) => saved.get(id) ?? null),
    saveThumbnail: vi.fn(async (id: string, base64: string) => {
      saved.set(id, base64);
      return null;
    }),
    grabFrameAt: vi.fn((url: string, options: GrabOptions) => new Promise<string>((resolve, reject) => grabs.push({ url, options, resolve, reject }))),
    videoUrl: (path: string) => `http://velvideo.localhost/${encodeURIComponent(path)}`,
  };
  const cache = new ThumbnailCache(deps);
  const changes = vi.fn();
  cache.subscribe(changes);
  return { cache, deps, grabs, saved, changes };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the thumbnail cache", () => {
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("shows a stored thumbnail and never makes one for it", async () => {
    const { cache, deps, changes } = setUp({ p1: "c3RvcmVk" });
    cache.ensureThumbnail("p1", "/v/a.mp4");
    await settle();
    expect(cache.imageFor("p1", "/v/a.mp4")).toBe("data:image/jpeg;base64,c3RvcmVk");
    expect(changes).toHaveBeenCalledTimes(1);
    cache.ensureThumbnail("p1", "/v/a.mp4");
    await settle();
    expect(deps.getThumbnail).toHaveBeenCalledTimes(1);
    expect(deps.grabFrameAt).not.toHaveBeenCalled();
  });

  it("makes a missing one from 10 % of the video, 320 px wide, and stores its Base64", async () => {
    const { cache, grabs, saved } = setUp();
    cache.ensureThumbnail("p1", "/v/a b.mp4");
    await settle();
    expect(grabs).toHaveLength(1);
    expect(grabs[0].url).toBe("http://velvideo.localhost/%2Fv%2Fa%20b.mp4");
    expect(grabs[0].options).toMatchObject({ maxWidth: 320, quality: 0.8, timeoutMs: 60_000 });
    expect(grabs[0].options.at(50)).toBe(5);
    grabs[0].resolve("data:image/jpeg;base64,bmV3,tail");
    await settle();
    expect(saved.get("p1")).toBe("bmV3,tail");
    expect(cache.imageFor("p1", "/v/a b.mp4")).toBe("data:image/jpeg;base64,bmV3,tail");
  });

  it("does not show an image made for another video and makes a new one after the video changed", async () => {
    const { cache, grabs, saved } = setUp({ p1: "b2xk" });
    cache.ensureThumbnail("p1", "/v/old.mp4");
    await settle();
    expect(cache.imageFor("p1", "/v/new.mp4")).toBeNull();
    // A new video path: the store drops the project's image, the workspace the cache's entry.
    saved.delete("p1");
    cache.forgetProject("p1");
    cache.ensureThumbnail("p1", "/v/new.mp4");
    await settle();
    expect(grabs.map((g) => g.url)).toEqual(["http://velvideo.localhost/%2Fv%2Fnew.mp4"]);
    grabs[0].resolve("data:image/jpeg;base64,bmV3");
    await settle();
    expect(cache.imageFor("p1", "/v/new.mp4")).toBe("data:image/jpeg;base64,bmV3");
    expect(cache.imageFor("p1", "/v/old.mp4")).toBeNull();
  });

  it("runs generations one at a time, in order", async () => {
    const { cache, grabs } = setUp();
    cache.ensureThumbnail("p1", "/v/1.mp4");
    cache.ensureThumbnail("p2", "/v/2.mp4");
    cache.ensureThumbnail("p3", "/v/3.mp4");
    await settle();
    expect(grabs.map((g) => g.url)).toEqual(["http://velvideo.localhost/%2Fv%2F1.mp4"]);
    grabs[0].reject(new Error("Timeout caricamento anteprima"));
    await settle();
    expect(grabs).toHaveLength(2);
    grabs[1].resolve("data:image/jpeg;base64,Mg==");
    await settle();
    expect(grabs.map((g) => g.url.slice(-5))).toEqual(["1.mp4", "2.mp4", "3.mp4"]);
  });

  it("marks a failed key and does not try it again until the video changes or a frame is chosen", async () => {
    const { cache, grabs, deps } = setUp();
    cache.ensureThumbnail("p1", "/v/a.mp4");
    await settle();
    grabs[0].reject(new Error("Timeout caricamento anteprima"));
    await settle();
    expect(cache.isFailed("p1", "/v/a.mp4")).toBe(true);
    expect(console.warn).toHaveBeenCalledWith(
      "[Thumbnails] No thumbnail for project p1:",
      expect.objectContaining({ message: "Timeout caricamento anteprima" }),
    );
    cache.ensureThumbnail("p1", "/v/a.mp4");
    await settle();
    expect(grabs).toHaveLength(1);
    expect(deps.getThumbnail).toHaveBeenCalledTimes(1);

    await cache.storeThumbnail("p1", "/v/a.mp4", "data:image/jpeg;base64,Y2hvc2Vu");
    expect(cache.isFailed("p1", "/v/a.mp4")).toBe(false);
    expect(cache.imageFor("p1", "/v/a.mp4")).toBe("data:image/jpeg;base64,Y2hvc2Vu");

    cache.forgetProject("p1");
    expect(cache.imageFor("p1", "/v/a.mp4")).toBeNull();
  });

  it("counts a failing read as no stored image and says so", async () => {
    const { cache, deps, grabs } = setUp();
    vi.mocked(deps.getThumbnail).mockRejectedValueOnce("Invalid project id");
    expect(await cache.loadStoredThumbnail("p1", "/v/a.mp4")).toBe(false);
    expect(console.warn).toHaveBeenCalledWith("[Thumbnails] Could not read the thumbnail of project p1:", "Invalid project id");
    cache.ensureThumbnail("p1", "/v/a.mp4");
    await settle();
    expect(grabs).toHaveLength(1);
  });

  it("keeps an image chosen while a generation waited for its turn", async () => {
    const { cache, grabs } = setUp();
    cache.ensureThumbnail("p1", "/v/1.mp4");
    cache.ensureThumbnail("p2", "/v/2.mp4");
    await settle();
    await cache.storeThumbnail("p2", "/v/2.mp4", "data:image/jpeg;base64,cGlja2Vk");
    grabs[0].resolve("data:image/jpeg;base64,MQ==");
    await settle();
    expect(grabs).toHaveLength(1);
    expect(cache.imageFor("p2", "/v/2.mp4")).toBe("data:image/jpeg;base64,cGlja2Vk");
  });

  it("tells its listeners of every change until they unsubscribe", async () => {
    const { cache } = setUp();
    const listener = vi.fn();
    const stop = cache.subscribe(listener);
    const before = cache.getVersion();
    await cache.storeThumbnail("p1", "/v/a.mp4", "data:image/jpeg;base64,YQ==");
    cache.forgetProject("p1");
    cache.forgetProject("p1");
    expect(listener).toHaveBeenCalledTimes(2);
    expect(cache.getVersion()).toBe(before + 2);
    stop();
    await cache.storeThumbnail("p1", "/v/a.mp4", "data:image/jpeg;base64,YQ==");
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
