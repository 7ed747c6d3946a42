import { describe, expect, it } from "vitest";

import { buildExportFileName, exportedFileName, exportPercent, exportStageTitle, revealLabel } from "./export-names";

const AT = new Date(2026, 11, 15, 9, 5);

describe("buildExportFileName", () => {
  it.each<[string, "full" | "selection", string]>([
    ["Finale: A/B", "full", "Finale- A-B-202612150905.mp4"],
    ["Finale: A/B", "selection", "Finale- A-B-segmenti-202612150905.mp4"],
    ["/ :", "full", "- --202612150905.mp4"],
    ["   ", "full", "export-202612150905.mp4"],
    ["", "selection", "export-segmenti-202612150905.mp4"],
    ['a\\b*c?d"e<f>g|h', "full", "a-b-c-d-e-f-g-h-202612150905.mp4"],
    ["  Gara \t\n  di   sera ", "full", "Gara di sera-202612150905.mp4"],
  ])("%j (%s) -> %s", (name, variant, expected) => {
    expect(buildExportFileName(name, variant, AT)).toBe(expected);
  });

  it("writes the local time with two-digit fields", () => {
    expect(buildExportFileName("x", "full", new Date(2027, 0, 2, 23, 59))).toBe("x-202701022359.mp4");
  });
});

describe("the progress texts", () => {
  it.each([
    ["probe", "Analisi del video sorgente..."],
    ["extract", "Taglio degli intervalli..."],
    ["concat", "Concatenazione dei segmenti..."],
    ["encode", "Codifica del video..."],
    ["saving", "Salvataggio nel Rullino..."],
    ["done", "Esportazione completata"],
    ["upload", "Esportazione in corso..."],
    ["toString", "Esportazione in corso..."],
  ])("stage %s reads %s", (stage, title) => {
    expect(exportStageTitle(stage)).toBe(title);
  });

  it.each<[number | null | undefined, number | null]>([
    [0.5, 50],
    [1.2, 100],
    [-0.1, 0],
    [null, null],
    [undefined, null],
    [Number.NaN, null],
  ])("percent %s shows %s", (percent, shown) => {
    expect(exportPercent({ stage: "extract", current: 1, total: 3, percent })).toBe(shown);
  });
});

describe("the outcome texts", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "Mostra nel Finder"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Mostra in Esplora risorse"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15", "Mostra nella cartella"],
  ])("reveal label for %s", (ua, label) => {
    expect(revealLabel(ua)).toBe(label);
  });

  it.each([
    ["/home/anna/Video/Finale.mp4", "Finale.mp4"],
    ["C:\\Video\\Finale.mp4", "Finale.mp4"],
    ["/home/anna/mix\\ed.mp4", "ed.mp4"],
    ["/home/anna/", "/home/anna/"],
    ["Finale.mp4", "Finale.mp4"],
  ])("file name of %s", (path, name) => {
    expect(exportedFileName(path)).toBe(name);
  });
});
