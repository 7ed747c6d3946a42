import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";

import { describe, expect, it } from "vitest";

import { createFakeApp } from "@test-support/fake";
import { STORE_SCRIPT, type ScriptStep } from "@test-support/fake/store-script";

// The fake store and the native command table (over a fresh database, through the runner that
// the native build makes) run one script; every answer and error text must be the same. Only
// what each side makes for itself is normalised: project ids, time stamps and the wording of the
// two JSON readers' syntax errors.

type Outcome = { ok: unknown } | { err: string };

const RUNNER = process.env.VELMORA_STORE_RUNNER ?? path.resolve(import.meta.dirname, "../../../build/test/velmora_store_runner");

function runNative(script: ScriptStep[]): { dataDir: string; answers: Outcome[] } {
  if (!existsSync(RUNNER))
    throw new Error(
      `The native store runner is missing at ${RUNNER}: build the native tests first ` +
        "(cmake --build build/test, as scripts/test does), or name the runner in VELMORA_STORE_RUNNER.",
    );
  const run = spawnSync(RUNNER, { input: JSON.stringify(script), encoding: "utf8", timeout: 60_000 });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`the native store runner failed (status ${run.status}):\n${run.stderr}`);
  return JSON.parse(run.stdout) as { dataDir: string; answers: Outcome[] };
}

function substitute(value: unknown, kept: Map<string, unknown>): unknown {
  if (typeof value === "string" && value.length > 1 && value.startsWith("$")) {
    if (!kept.has(value.slice(1))) throw new Error(`nothing kept as ${value}`);
    return kept.get(value.slice(1));
  }
  if (Array.isArray(value)) return value.map((v) => substitute(v, kept));
  if (typeof value === "object" && value !== null) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, substitute(v, kept)]));
  return value;
}

const keptValue = (answer: unknown) => (typeof answer === "object" && answer !== null && "id" in answer ? (answer as { id: unknown }).id : answer);

async function runFake(script: ScriptStep[], dataDir: string): Promise<Outcome[]> {
  let clock = Date.UTC(2026, 0, 2, 10, 0, 0);
  const fake = createFakeApp({ dataDir, now: () => clock });
  const kept = new Map<string, unknown>();
  const answers: Outcome[] = [];
  for (const step of script) {
    if ("nextSecond" in step) {
      clock += 1000;
      answers.push({ ok: null });
    } else if ("write" in step) {
      fake.store.setFile(substitute(step.write.project, kept) as string, step.write.name, step.write.content);
      answers.push({ ok: null });
    } else {
      try {
        const answer = await fake.shell.invoke(step.call, substitute(step.args ?? {}, kept) as Record<string, unknown>);
        if (step.keep !== undefined) kept.set(step.keep, keptValue(answer));
        answers.push({ ok: answer });
      } catch (error) {
        answers.push({ err: String(error) });
      }
    }
  }
  return answers;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const TIME_STAMP = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;
/** How each side's JSON reader words a syntax error (nlohmann's, the engine's JSON.parse). */
const JSON_SYNTAX_ERROR = [
  /^\[json\.exception\.parse_error\.\d+\] parse error at /,
  /^(Unexpected (token|end of JSON input|non-whitespace)|.* is not valid JSON$)/,
];

/** A side's answers with its own project ids named by the script's names, and its times and
 *  JSON syntax errors as placeholders. Ids that are not version-4 UUIDs stay as they are. */
function normalise(answers: Outcome[], script: ScriptStep[], syntaxError: RegExp): Outcome[] {
  const names = new Map<string, string>();
  script.forEach((step, i) => {
    const answer = answers[i];
    if ("call" in step && step.keep !== undefined && answer && "ok" in answer) {
      const value = keptValue(answer.ok);
      if (typeof value === "string" && UUID.test(value)) names.set(value, `$${step.keep}`);
    }
  });
  const text = (s: string) => {
    if (TIME_STAMP.test(s)) return "<time stamp>";
    let out = s;
    for (const [id, name] of names) out = out.split(id).join(name);
    return out;
  };
  const walk = (value: unknown): unknown => {
    if (typeof value === "string") return text(value);
    if (Array.isArray(value)) return value.map(walk);
    if (typeof value === "object" && value !== null) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, walk(v)]));
    return value;
  };
  return answers.map((a) => ("err" in a ? { err: syntaxError.test(a.err) ? "<JSON syntax error>" : text(a.err) } : { ok: walk(a.ok) }));
}

const describeStep = (step: ScriptStep, i: number) => `step ${i}: ${JSON.stringify(step)}`;

describe("the fake store against the native store", () => {
  it("answers one script of store commands with the same values and error texts", async () => {
    const native = runNative(STORE_SCRIPT);
    expect(native.answers).toHaveLength(STORE_SCRIPT.length);
    const fake = await runFake(STORE_SCRIPT, native.dataDir);

    const want = normalise(native.answers, STORE_SCRIPT, JSON_SYNTAX_ERROR[0]);
    const got = normalise(fake, STORE_SCRIPT, JSON_SYNTAX_ERROR[1]);
    const differences = STORE_SCRIPT.flatMap((step, i) =>
      JSON.stringify(got[i]) === JSON.stringify(want[i])
        ? []
        : [`${describeStep(step, i)}\n  native: ${JSON.stringify(want[i])}\n  fake:   ${JSON.stringify(got[i])}`],
    );
    expect(differences.join("\n")).toBe("");
    // The script reaches the store: the records it made come back.
    expect(want).toContainEqual({ ok: expect.arrayContaining([expect.objectContaining({ name: "Semifinale", id: "$b" })]) });
  });
});
