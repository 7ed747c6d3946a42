import { writeFileSync } from "node:fs";

import { PLAY_AND_SEEK, type PlayAndSeek } from "../support/play-and-seek";
import { makeVideo } from "../support/video-fixtures";
import { expect, test } from "./support";

test("the window shows the application page, styled by the kit, under the real policy", async ({ app }) => {
  expect(await app.url()).toBe("velmora://localhost/index.html");
  expect(await app.title()).toBe("Velmora Studio");
  await app.waitFor(`document.querySelector("[data-slot=no-projects]")?.textContent === "Nessun progetto"`);
  const look = await app.execute<{ background: string; font: string }>(`
    const body = getComputedStyle(document.body);
    return { background: body.backgroundColor, font: body.fontFamily };`);
  expect(look.background).toBe("rgb(15, 15, 15)");
  expect(look.font.startsWith("Inter")).toBe(true);
  await app.evaluate("() => document.fonts.ready");
  expect(await app.execute<boolean>(`return document.fonts.check('14px "Inter"');`)).toBe(true);
  await app.evaluate("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  writeFileSync(test.info().outputPath("application-page.png"), await app.screenshot());
});

test("the client's commands reach the native store", async ({ app }) => {
  const projects = await app.evaluate<{ name: string; status: string }[]>(`async () => {
    const c = window.__velmoraClient.commands;
    await c.createProject("Finale");
    return c.getProjects();
  }`);
  expect(projects).toEqual([expect.objectContaining({ name: "Finale", status: "idle", has_poi: false })]);
  const error = await app.evaluate<string>(`() => window.__velmoraClient.commands.getLogs("../x").catch((e) => "rejected: " + e)`);
  expect(error).toBe("rejected: Invalid project id");
});

test("the page takes the non-Apple branch from the window's user agent", async ({ app }) => {
  const platform = await app.execute<{ ua: string; platform: string; mac: boolean; ios: boolean }>(`
    const c = window.__velmoraClient;
    return { ua: navigator.userAgent, platform: navigator.platform, mac: c.isMacPlatform(), ios: c.isIOSPlatform() };`);
  expect(platform.ua).toContain("X11; Linux x86_64");
  expect(platform.ua).not.toContain("Mac");
  expect(platform).toMatchObject({ platform: "Linux x86_64", mac: false, ios: false });
});

test("a video under the client's URL plays through the shell and seeks", async ({ app, home }) => {
  const file = makeVideo(home.dir, "partita #1 è.mp4", { seconds: 3 });
  const result = await app.evaluate<PlayAndSeek>(PLAY_AND_SEEK, file);
  expect(result.url).toBe(`http://velvideo.localhost/${encodeURIComponent(file)}`);
  expect(result.back).toBe(file);
  expect(result.duration).toBeCloseTo(3, 1);
  expect(result.time).toBeCloseTo(2, 1);
});

test.describe("the security policy", () => {
  test.use({ allowPolicyViolations: true });

  test("refuses an inline script whose hash it does not list, and the bridge reports it", async ({ app }) => {
    const ran = await app.evaluate<boolean>(`async () => {
      window.__inlineRan = false;
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      document.body.append(s);
      await new Promise((r) => setTimeout(r, 200));
      return window.__inlineRan;
    }`);
    expect(ran).toBe(false);
    const violations = await app.execute<{ directive: string; blocked: string }[]>("return window.__velmora.policyViolations();");
    expect(violations).toEqual([expect.objectContaining({ directive: "script-src-elem", blocked: "inline" })]);
  });
});
