import { describe, expect, it } from "vitest";

import { platformKind } from "@/frame/platform-kind";

describe("platformKind", () => {
  it.each([
    ["the window on Linux", { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15" }, "other"],
    ["Windows", { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" }, "other"],
    ["macOS", { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", maxTouchPoints: 0 }, "mac"],
    ["an iPhone", { userAgent: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)" }, "ios"],
    ["an iPad that says Macintosh", { userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", maxTouchPoints: 5 }, "ios"],
  ])("%s is %s", (_, nav, kind) => {
    expect(platformKind(nav)).toBe(kind);
  });

  it("is unknown without a navigator (the pre-rendered page)", () => {
    expect(platformKind(undefined)).toBeNull();
  });
});
