import { describe, expect, it } from "vitest";
import { playerKeyDecision, type PlayerKeyContext, type PlayerKeyPress } from "./player-keys";

const press = (p: Partial<PlayerKeyPress>): PlayerKeyPress => ({
  code: "",
  key: "",
  repeat: false,
  defaultPrevented: false,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...p,
});
const free: PlayerKeyContext = { editable: false, inArrowWidget: false, blockingDialog: false };
const space = { code: "Space", key: " " };

describe("playerKeyDecision", () => {
  it.each<[string, Partial<PlayerKeyPress>, Partial<PlayerKeyContext>, ReturnType<typeof playerKeyDecision>]>([
    ["Space plays or pauses", space, {}, { suppress: true, action: "togglePlay" }],
    ["Space is found by its code, whatever the layout's key", { code: "Space", key: "x" }, {}, { suppress: true, action: "togglePlay" }],
    ["an auto-repeated Space is suppressed but does nothing", { ...space, repeat: true }, {}, { suppress: true, action: null }],
    ["Space with Shift does nothing", { ...space, shiftKey: true }, {}, null],
    ["Space with Control does nothing", { ...space, ctrlKey: true }, {}, null],
    ["Space in a text field does nothing", space, { editable: true }, null],
    ["Space already handled does nothing", { ...space, defaultPrevented: true }, {}, null],
    ["Space under an open dialog does nothing", space, { blockingDialog: true }, null],
    ["Space on a slider still plays", space, { inArrowWidget: true }, { suppress: true, action: "togglePlay" }],
    ["Left steps back", { key: "ArrowLeft", code: "ArrowLeft" }, {}, { suppress: true, action: "stepBack" }],
    ["Right steps forward", { key: "ArrowRight", code: "ArrowRight" }, {}, { suppress: true, action: "stepForward" }],
    ["arrows in a menu do nothing", { key: "ArrowRight", code: "ArrowRight" }, { inArrowWidget: true }, null],
    ["arrows with Alt do nothing", { key: "ArrowLeft", code: "ArrowLeft", altKey: true }, {}, null],
    ["arrows with Meta do nothing", { key: "ArrowLeft", code: "ArrowLeft", metaKey: true }, {}, null],
    ["other keys do nothing", { key: "k", code: "KeyK" }, {}, null],
  ])("%s", (_name, p, context, decision) => {
    expect(playerKeyDecision(press(p), { ...free, ...context })).toEqual(decision);
  });
});
