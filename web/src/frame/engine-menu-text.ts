// What the engine menu and the model-preparation toast show for a state of the engine store.
import type { EngineChoice, EngineMeasure, EngineName, EngineTestState } from "@/runs/engine-selection-store";

export const ENGINE_NAMES: Record<EngineName, string> = { native: "Nativo", webview: "WebView" };

export interface EngineItemView {
  engine: EngineName;
  name: string;
  /** The badge "Consigliato". */
  recommended: boolean;
  /** The right-hand figure: the throughput, "—" or "non disponibile". */
  figure: string;
  /** The second row: label and sessions or workers, the reason, or what the engine is. */
  detail: string;
  disabled: boolean;
}

export interface MenuStatusView {
  /** The name of the engine in use. */
  inUse: string;
  /** " (scelto da te)", " (consigliato)", " (in attesa del test)" or nothing in the browser. */
  inUseSuffix: string;
  /** The line under it; in the browser, the browser's note instead. */
  detail: string;
  /** The repeat item's text; null in the browser, where there is none. */
  repeatLabel: string | null;
  repeatDisabled: boolean;
}

export const BROWSER_NOTE = "Nel browser è disponibile solo la pipeline WebView.";

/** One decimal with a decimal comma. */
function oneDecimal(value: number): string {
  return value.toFixed(1).replace(".", ",");
}

function figure(measure: EngineMeasure | undefined): string {
  if (!measure) return "—";
  if (!measure.available) return "non disponibile";
  return typeof measure.throughput === "number" ? `${oneDecimal(measure.throughput)} inf/s` : "—";
}

function detail(engine: EngineName, measure: EngineMeasure | undefined): string {
  if (!measure) return engine === "native" ? "motore dell'app" : "pipeline nel browser";
  if (!measure.available) return measure.reason ?? "";
  const label = measure.label ?? "";
  if (engine === "native") return measure.sessions !== undefined && measure.sessions > 1 ? `${label}, ${measure.sessions} sessioni` : label;
  return measure.workers !== undefined ? `${label}, ${measure.workers} worker` : label;
}

/** The engines listed: only the in-window one in the browser. */
export function engineItems(state: EngineTestState): EngineItemView[] {
  const browser = state.status === "browser";
  const engines: EngineName[] = browser ? ["webview"] : ["native", "webview"];
  const record = state.record;
  return engines.map((engine) => {
    const measure = record?.[engine];
    return {
      engine,
      name: ENGINE_NAMES[engine],
      recommended: !browser && record?.recommended === engine && state.status !== "pending",
      figure: figure(measure),
      detail: detail(engine, measure),
      disabled: browser || !record || !measure?.available,
    };
  });
}

/** "15/12/2026, 06:36": the Italian day, month, year, hour and minute. */
export function formatTestedAt(testedAt: string, timeZone?: string): string {
  return new Intl.DateTimeFormat("it-IT", {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    timeZone,
  }).format(new Date(testedAt));
}

export function menuStatus(state: EngineTestState, inUse: EngineChoice, timeZone?: string): MenuStatusView {
  const record = state.record;
  const testing = state.status === "testing";
  if (state.status === "browser") {
    return { inUse: ENGINE_NAMES[inUse.engine], inUseSuffix: "", detail: BROWSER_NOTE, repeatLabel: null, repeatDisabled: true };
  }
  let line: string;
  if (testing) line = "Test in corso…";
  else if (state.status === "pending") line = "Test in attesa…";
  else if (record) line = `Ultimo test: ${formatTestedAt(record.testedAt, timeZone)}`;
  else line = "Nessun test";
  return {
    inUse: ENGINE_NAMES[inUse.engine],
    inUseSuffix: record?.userChoice ? " (scelto da te)" : record ? " (consigliato)" : " (in attesa del test)",
    detail: line,
    repeatLabel: testing ? "Test in corso…" : "Ripeti test",
    repeatDisabled: testing,
  };
}

/** The radio group's value: the user's choice, else the engine in use. */
export function selectedEngine(state: EngineTestState, inUse: EngineChoice): EngineName {
  return state.record?.userChoice ?? inUse.engine;
}

/** The toast's and the indicator's percent: the progress rounded to a whole number. */
export function preparationPercent(progress: number | null): number {
  return progress === null ? 0 : Math.round(progress * 100);
}
