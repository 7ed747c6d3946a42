// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { EditSummary } from "./edit-summary";
import { intervalIndexAt } from "./interval-list";
import { SegmentList } from "./segment-list";

afterEach(cleanup);

const list = [
  { start: 12, end: 20.5 },
  { start: 20.5, end: 95 },
  { start: 130, end: 130.04 },
];

function rows() {
  return screen.getAllByRole("button");
}

describe("SegmentList", () => {
  it("shows number, range with an en dash, and length per row", () => {
    render(<SegmentList intervals={list} currentIndex={-1} selectedIds={[]} onRowActivate={() => undefined} />);
    expect(rows().map((row) => row.textContent)).toEqual(["10:12 – 0:208,5 s", "20:20 – 1:351 min 15 s", "32:10 – 2:100,0 s"]);
  });

  it("uses the hour form for every row once the last interval ends at 60:00", () => {
    render(
      <SegmentList
        intervals={[
          { start: 12, end: 14 },
          { start: 3500, end: 3600 },
        ]}
        currentIndex={-1}
        selectedIds={[]}
        onRowActivate={() => undefined}
      />,
    );
    expect(rows()[0].textContent).toContain("0:00:12 – 0:00:14");
  });

  it.each([
    ["a boundary shared by two rows highlights the earlier", 20.5, 0],
    ["a gap highlights nothing", 100, -1],
    ["inside the second row", 50, 1],
  ])("%s", (_name, time, highlighted) => {
    render(<SegmentList intervals={list} currentIndex={intervalIndexAt(list, time)} selectedIds={[]} onRowActivate={() => undefined} />);
    expect(rows().map((row) => row.hasAttribute("data-current"))).toEqual(list.map((_, i) => i === highlighted));
  });

  it("rings the selected rows, ignoring indices beyond the list", () => {
    render(<SegmentList intervals={list} currentIndex={-1} selectedIds={[2, 0, 7]} onRowActivate={() => undefined} />);
    expect(rows().map((row) => row.hasAttribute("data-selected"))).toEqual([true, false, true]);
  });

  it("calls onRowActivate with the row index", () => {
    const onRowActivate = vi.fn();
    render(<SegmentList intervals={list} currentIndex={-1} selectedIds={[]} onRowActivate={onRowActivate} />);
    fireEvent.click(rows()[1]);
    expect(onRowActivate).toHaveBeenCalledWith(1);
  });

  it("says so when there is nothing", () => {
    render(<SegmentList intervals={[]} currentIndex={-1} selectedIds={[]} onRowActivate={() => undefined} />);
    expect(screen.getByText("Nessun segmento in questo progetto.")).toBeTruthy();
  });
});

describe("EditSummary", () => {
  it.each([
    [5400, 1800.4, 12, 67, ["Durata sorgente01:30:00", "Montaggio30:00", "Sequenze valide12", "Riduzione67%"]],
    [10, 12, 2, -20, ["Durata sorgente00:10", "Montaggio00:12", "Sequenze valide2", "Riduzione0%"]],
    // A video whose length is not known (gone from the disk) claims no length and no reduction.
    [0, 12, 2, 0, ["Durata sorgente—", "Montaggio00:12", "Sequenze valide2", "Riduzione—"]],
  ])("duration %s, kept %s, %s segments, %s%%", (videoDuration, totalIntervalsSeconds, intervalCount, reductionPct, texts) => {
    const { container } = render(
      <EditSummary videoDuration={videoDuration} totalIntervalsSeconds={totalIntervalsSeconds} intervalCount={intervalCount} reductionPct={reductionPct} />,
    );
    expect([...container.querySelectorAll("dl > div")].map((row) => row.textContent)).toEqual(texts);
  });
});
