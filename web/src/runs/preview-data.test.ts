import { describe, expect, it } from "vitest";

import { base64Of, createPreviewUrl, previewBase64, revokePreviewUrl } from "@/runs/preview-data";

describe("preview data", () => {
  it("reads the blob behind a preview URL as standard Base64 until the URL is revoked", async () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    const url = createPreviewUrl(new Blob([bytes], { type: "image/jpeg" }));
    expect(url.startsWith("blob:")).toBe(true);
    expect(await previewBase64(url)).toBe(Buffer.from(bytes).toString("base64"));
    revokePreviewUrl(url);
    await expect(previewBase64(url)).rejects.toThrow(`no preview behind ${url}`);
  });

  it.each([
    { bytes: [], text: "" },
    { bytes: [0xff], text: "/w==" },
    { bytes: [0xff, 0xd8, 0xff], text: "/9j/" },
  ])("encodes $bytes.length bytes with padding", ({ bytes, text }) => {
    expect(base64Of(new Uint8Array(bytes))).toBe(text);
  });
});
