import { execFileSync, spawn } from "node:child_process";
import { expect, test } from "./support";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const MODE = process.env.PROBE_MODE ?? "minimize";

test("probe: hidden window", async ({ app }) => {
  const wm = MODE === "minimize" ? spawn("openbox", [], { stdio: "ignore" }) : null;
  await sleep(1500);
  await app.execute(`
    window.__probe = { ticks: 0, vis: [document.visibilityState], raf: 0, ticksHidden: 0, t0: Date.now() };
    setInterval(() => { window.__probe.ticks++; if (document.visibilityState === "hidden") window.__probe.ticksHidden++; }, 100);
    document.addEventListener("visibilitychange", () => window.__probe.vis.push(document.visibilityState + "@" + window.__probe.ticks + "@" + (Date.now() - window.__probe.t0)));
    const loop = () => { window.__probe.raf++; requestAnimationFrame(loop); }; requestAnimationFrame(loop);
    return null;`);
  await sleep(2000);
  const ids = execFileSync("xdotool", ["search", "--name", "^Velmora"]).toString().trim().split("\n");
  const shown = ids.filter((id) => execFileSync("xwininfo", ["-id", id]).toString().includes("IsViewable"));
  console.log("hiding", shown, MODE);
  const before = await app.execute<any>("return {...window.__probe, vis: [...window.__probe.vis]};");
  for (const id of shown) execFileSync("xdotool", [MODE === "minimize" ? "windowminimize" : "windowunmap", id]);
  await sleep(500);
  for (const id of shown) console.log(execFileSync("xwininfo", ["-id", id]).toString().split("\n").filter((l) => /Map State/.test(l)).join(""));
  let during: any = null;
  for (let i = 0; i < 12; i++) {
    await sleep(5000);
    const t0 = Date.now();
    during = await app.evaluate<any>("async () => { const t = performance.now(); await window.__velmoraClient.commands.getProjects(); const rt = performance.now() - t; const t2 = performance.now(); await new Promise((r) => setTimeout(r, 0)); return { ticks: window.__probe.ticks, state: document.visibilityState, invokeMs: Math.round(rt), timeout0Ms: Math.round(performance.now() - t2) }; }").catch((e) => String(e));
    console.log("exec while hidden", Date.now() - t0, JSON.stringify(during));
  }
  for (const id of shown) execFileSync("xdotool", [MODE === "minimize" ? "windowactivate" : "windowmap", id]);
  await sleep(1500);
  const after = await app.execute<any>("return {...window.__probe, vis: [...window.__probe.vis], state: document.visibilityState};");
  console.log(JSON.stringify({ before, during, after }));
  wm?.kill();
  expect(1).toBe(1);
});
