// Runtime log lines gathered while a model loads: console lines that come from ONNX Runtime are
// kept as "[ORT] ..." lines (and still reach the console).

const ORT_LINE = /onnxruntime|execution provider|VerifyEachNode|graph capture|\[W:|\[E:/i;

type ConsoleMethod = "warn" | "error" | "log";
const METHODS: readonly ConsoleMethod[] = ["warn", "error", "log"];

function lineOf(args: readonly unknown[]): string {
  return args.map((a) => (typeof a === "string" ? a : String(a))).join(" ");
}

/** Runs `step` with the console's warn, error and log outputs watched; the console is restored however it ends. */
export async function captureOrtLogs<T>(lines: string[], step: () => Promise<T>, target: Pick<Console, ConsoleMethod> = console): Promise<T> {
  const saved = METHODS.map((m) => target[m]);
  for (const [i, m] of METHODS.entries()) {
    const original = saved[i];
    target[m] = (...args: unknown[]) => {
      const line = lineOf(args);
      if (ORT_LINE.test(line)) lines.push(`[ORT] ${line}`);
      original.apply(target, args);
    };
  }
  try {
    return await step();
  } finally {
    for (const [i, m] of METHODS.entries()) target[m] = saved[i];
  }
}
