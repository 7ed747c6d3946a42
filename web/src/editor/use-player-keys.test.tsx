// @vitest-environment jsdom
import { cleanup, createEvent, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { PlayerController } from "./player-controller";
import { usePlayerKeys } from "./use-player-keys";

afterEach(cleanup);

type Overlay = "none" | "dialog" | "expanded" | "alertdialog";

function Page({ controller, overlay }: { controller: PlayerController; overlay: Overlay }) {
  usePlayerKeys(controller);
  return (
    <>
      <button type="button">pulsante</button>
      <input aria-label="testo" />
      <div role="menu" tabIndex={0} aria-label="menu" />
      <div role="slider" tabIndex={0} aria-label="cursore" aria-valuenow={0} />
      {overlay === "dialog" && <div role="dialog" />}
      {overlay === "expanded" && <div role="dialog" data-player-expanded="" />}
      {overlay === "alertdialog" && <div role="alertdialog" />}
    </>
  );
}

function setup(overlay: Overlay = "none") {
  const controller = { togglePlay: vi.fn(), stepFrame: vi.fn() };
  render(<Page controller={controller as unknown as PlayerController} overlay={overlay} />);
  const press = (focus: string, init: KeyboardEventInit) => {
    const target = screen.getByLabelText(focus, { selector: "*" });
    target.focus();
    const event = createEvent.keyDown(target, init);
    fireEvent(target, event);
    return event.defaultPrevented;
  };
  return { controller, press };
}

const SPACE = { code: "Space", key: " " };
const RIGHT = { code: "ArrowRight", key: "ArrowRight" };

describe("usePlayerKeys", () => {
  it.each<[string, Overlay, string, KeyboardEventInit, string | null, boolean]>([
    // name, overlay, focused, key, call, default suppressed
    ["Space plays or pauses", "none", "menu", SPACE, "togglePlay", true],
    ["Space with Shift does nothing", "none", "menu", { ...SPACE, shiftKey: true }, null, false],
    ["Space in a text field does nothing", "none", "testo", SPACE, null, false],
    ["an auto-repeated Space only suppresses the default", "none", "menu", { ...SPACE, repeat: true }, null, true],
    ["Right in a text field does nothing", "none", "testo", RIGHT, null, false],
    ["Right on a slider does nothing", "none", "cursore", RIGHT, null, false],
    ["Right in a menu does nothing", "none", "menu", RIGHT, null, false],
    ["Space under another dialog does nothing", "dialog", "menu", SPACE, null, false],
    ["Space under an alert dialog does nothing", "alertdialog", "menu", SPACE, null, false],
    ["Space in the expanded player still plays", "expanded", "menu", SPACE, "togglePlay", true],
  ])("%s", (_name, overlay, focused, init, call, suppressed) => {
    const { controller, press } = setup(overlay);
    expect(press(focused, init)).toBe(suppressed);
    expect(controller.togglePlay).toHaveBeenCalledTimes(call === "togglePlay" ? 1 : 0);
    expect(controller.stepFrame).not.toHaveBeenCalled();
  });

  it("arrows step back and forth from a plain button", () => {
    const { controller } = setup();
    const button = screen.getByRole("button", { name: "pulsante" });
    button.focus();
    fireEvent.keyDown(button, { code: "ArrowLeft", key: "ArrowLeft" });
    fireEvent.keyDown(button, RIGHT);
    expect(controller.stepFrame.mock.calls).toEqual([[-1], [1]]);
  });

  it("suppresses the release of a handled Space, and only that one", () => {
    const { press } = setup();
    press("menu", SPACE);
    const menu = screen.getByLabelText("menu");
    const up = createEvent.keyUp(menu, SPACE);
    fireEvent(menu, up);
    expect(up.defaultPrevented).toBe(true);
    const again = createEvent.keyUp(menu, SPACE);
    fireEvent(menu, again);
    expect(again.defaultPrevented).toBe(false);
  });
});
