import { describe, expect, it } from "vitest";

import { nativeVideoPath, videoUrl } from "@/bridge/video-url";

const MAC = { platform: "MacIntel", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15" };
const IPAD = { platform: "iPad", userAgent: "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15" };
const LINUX = {
  platform: "Linux x86_64",
  userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15",
};

describe("videoUrl", () => {
  it.each([
    { nav: MAC, path: "/Users/a b/c.mp4", url: "velvideo://localhost/%2FUsers%2Fa%20b%2Fc.mp4" },
    { nav: IPAD, path: "/v.mov", url: "velvideo://localhost/%2Fv.mov" },
    { nav: LINUX, path: "/tmp/x.mov", url: "http://velvideo.localhost/%2Ftmp%2Fx.mov" },
    { nav: undefined, path: "/tmp/x.mov", url: "http://velvideo.localhost/%2Ftmp%2Fx.mov" },
    { nav: LINUX, path: "/a/it's (1)!~*.mp4", url: "http://velvideo.localhost/%2Fa%2Fit's%20(1)!~*.mp4" },
    { nav: LINUX, path: "/a/#1 100%.mp4", url: "http://velvideo.localhost/%2Fa%2F%231%20100%25.mp4" },
    { nav: LINUX, path: "/è/🏓.mp4", url: "http://velvideo.localhost/%2F%C3%A8%2F%F0%9F%8F%93.mp4" },
  ])("answers $url for $path", ({ nav, path, url }) => {
    expect(videoUrl(path, nav)).toBe(url);
  });
});

describe("nativeVideoPath", () => {
  const paths = ["/Users/a b/c.mp4", "/tmp/x.mov", "/a/#1 100%.mp4", "/a/?q=1&b.mp4", "/è/🏓 partita.mp4", "relative/clip.mp4"];

  it.each(paths.flatMap((path) => [MAC, LINUX].map((nav) => ({ path, form: nav.platform, nav }))))("gives back $path from the $form URL", ({ path, nav }) => {
    expect(nativeVideoPath(videoUrl(path, nav))).toBe(path);
  });

  it.each([
    { value: "http://velvideo.localhost/%2Ftmp%2Fx.mov", path: "/tmp/x.mov" },
    { value: "velvideo://localhost/%2Ftmp%2Fx.mov", path: "/tmp/x.mov" },
    { value: "velvideo://localhost//tmp/x.mov", path: "/tmp/x.mov" },
    { value: "blob:http://127.0.0.1/1b2c", path: null },
    { value: "https://example.com/%2Ftmp%2Fx.mov", path: null },
    { value: "velvideo://localhost/%E0%A4%A", path: null },
    { value: "http://velvideo.localhost/%ZZ", path: null },
    { value: "not a url", path: null },
    { value: 42, path: null },
    { value: null, path: null },
  ])("answers $path for $value", ({ value, path }) => {
    expect(nativeVideoPath(value)).toBe(path);
  });
});
