// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ProjectTitle } from "@/projects/project-title";

afterEach(cleanup);

function renameTo(text: string, end: (input: HTMLElement) => void) {
  const onRename = vi.fn();
  render(<ProjectTitle name="Finale" onRename={onRename} touch={false} />);
  fireEvent.click(screen.getByText("Finale"));
  const input = screen.getByRole("textbox", { name: "Rinomina progetto" });
  expect(document.activeElement).toBe(input);
  fireEvent.change(input, { target: { value: text } });
  end(input);
  return onRename;
}

describe("renaming a project in its header", () => {
  it("saves once when Enter is followed by leaving the field", () => {
    const onRename = renameTo("  Semifinale ", (input) => {
      fireEvent.keyDown(input, { key: "Enter" });
      fireEvent.blur(input);
    });
    expect(onRename.mock.calls).toEqual([["Semifinale"]]);
    expect(screen.getByRole("heading", { name: "Finale" })).toBeTruthy();
  });

  it.each([
    { what: "leaving the field commits", end: (input: HTMLElement) => fireEvent.blur(input), saved: [["Semifinale"]] },
    {
      what: "Escape cancels, and the blur after it too",
      end: (input: HTMLElement) => (fireEvent.keyDown(input, { key: "Escape" }), fireEvent.blur(input)),
      saved: [],
    },
  ])("$what", ({ end, saved }) => {
    expect(renameTo("Semifinale", end).mock.calls).toEqual(saved);
  });

  it.each(["", "   ", "Finale", " Finale "])("saves nothing for %j", (text) => {
    expect(renameTo(text, (input) => fireEvent.keyDown(input, { key: "Enter" }))).not.toHaveBeenCalled();
  });

  it("shows the product's name without a project and cannot be renamed then", () => {
    render(<ProjectTitle name={null} onRename={vi.fn()} touch={false} />);
    act(() => fireEvent.click(screen.getByText("Velmora Studio")));
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByRole("button", { name: "Rinomina progetto" })).toBeNull();
  });
});
