// The engine test's record and the rules that read it: which engine it recommends, and which
// engine a new analysis uses and why.

export type EngineName = "native" | "webview";

/** One engine's measure; which fields are present depends on the engine and the result. */
export interface EngineMeasure {
  available: boolean;
  /** Inferences per second, when measured. */
  throughput?: number;
  /** Native: the execution provider's label; in-window: "WebGPU ({session mode})". */
  label?: string;
  /** Native, when measured: concurrent sessions. */
  sessions?: number;
  /** In-window, always: the test's workers. */
  workers?: number;
  /** In-window, when compared with the native CPU reference. */
  maxScoreDiff?: number;
  /** Why the engine is not available. */
  reason?: string;
}

/** The engine test's result, stored by the native side (which adds a "key" this page never reads). */
export interface EngineSelectionRecord {
  /** ISO-8601 in UTC with milliseconds. */
  testedAt: string;
  native: EngineMeasure;
  webview: EngineMeasure;
  recommended: EngineName;
  /** The user's override; kept across later tests. */
  userChoice: EngineName | null;
}

export type EngineTestStatus = "loading" | "browser" | "pending" | "testing" | "ready";

export interface EngineChoice {
  engine: EngineName;
  reason: string;
}

/** The in-window engine is recommended only when more than this many times as fast. */
export const WEBVIEW_SPEED_FACTOR = 1.05;

/** An engine counts as measured when it is available and has a throughput. */
export function measuredThroughput(measure: EngineMeasure | undefined): number | null {
  return measure?.available && typeof measure.throughput === "number" ? measure.throughput : null;
}

/** Both measured: the in-window engine when strictly faster than 1.05 times the native one; only
 *  the native one measured: native; otherwise (only the in-window one, or neither): webview. */
export function recommendEngine(native: EngineMeasure, webview: EngineMeasure): EngineName {
  const n = measuredThroughput(native);
  const w = measuredThroughput(webview);
  if (n !== null && w !== null) return w > WEBVIEW_SPEED_FACTOR * n ? "webview" : "native";
  return n !== null ? "native" : "webview";
}

function throughputText(measure: EngineMeasure | undefined): string {
  const t = measuredThroughput(measure);
  return t === null ? "unavailable" : `${t.toFixed(1)} inf/s`;
}

/** The engine for a new analysis, by the first matching rule. */
export function chooseEngineFor(status: EngineTestStatus, record: EngineSelectionRecord | null): EngineChoice {
  if (status === "browser") return { engine: "webview", reason: "browser: WebView pipeline only" };
  if (record?.userChoice) return { engine: record.userChoice, reason: "chosen by the user" };
  if (record && status !== "pending") {
    return {
      engine: record.recommended,
      reason: `recommended: WebView ${throughputText(record.webview)} vs native ${throughputText(record.native)}`,
    };
  }
  if (record) return { engine: record.recommended, reason: "recommended by the previous test (new test pending)" };
  return { engine: "native", reason: "no engine test yet" };
}

function isEngineName(value: unknown): value is EngineName {
  return value === "native" || value === "webview";
}

function isMeasure(value: unknown): value is EngineMeasure {
  return typeof value === "object" && value !== null && typeof (value as EngineMeasure).available === "boolean";
}

/** A stored value as a record, or null when it is not one (a file written by something else). */
export function asEngineRecord(value: unknown): EngineSelectionRecord | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Partial<EngineSelectionRecord>;
  if (typeof r.testedAt !== "string" || !isMeasure(r.native) || !isMeasure(r.webview) || !isEngineName(r.recommended)) {
    return null;
  }
  const record = { ...(value as EngineSelectionRecord & { key?: unknown }) };
  delete record.key;
  return { ...record, userChoice: isEngineName(r.userChoice) ? r.userChoice : null };
}
