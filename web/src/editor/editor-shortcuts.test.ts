import { describe, expect, it } from "vitest";

import { editorShortcut, type EditorKeyContext, type EditorKeyPress } from "./editor-shortcuts";

const press = (key: string, mods: Partial<EditorKeyPress> = {}): EditorKeyPress => ({
  key,
  metaKey: false,
  ctrlKey: true,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const OFF_MAC: EditorKeyContext = { isMac: false, editable: false, playerExpanded: false, insideInterval: false };

describe("editorShortcut", () => {
  it.each<[string, EditorKeyPress, Partial<EditorKeyContext>, string | null, boolean]>([
    // name, press, context, action, default suppressed
    ["Ctrl+I outside every interval", press("i"), {}, "insert", true],
    ["Ctrl+I inside an interval leaves the default", press("i"), { insideInterval: true }, "insert", false],
    ["Ctrl+B inside an interval", press("b"), { insideInterval: true }, "split", true],
    ["Ctrl+B in a gap leaves the default", press("b"), {}, "split", false],
    ["Ctrl+Q always suppresses", press("q"), {}, "delete", true],
    ["Ctrl+Z undoes", press("z"), {}, "undo", true],
    ["Ctrl+Shift+Z redoes", press("Z", { shiftKey: true }), {}, "redo", true],
    ["Ctrl+Y redoes", press("y"), {}, "redo", true],
    ["Ctrl+Shift+Y does nothing", press("Y", { shiftKey: true }), {}, null, false],
    ["an upper-case key counts", press("Q"), {}, "delete", true],
    ["without the modifier nothing", press("q", { ctrlKey: false }), {}, null, false],
    ["with Alt nothing", press("q", { altKey: true }), {}, null, false],
    ["Command off a Mac is not the modifier", press("q", { ctrlKey: false, metaKey: true }), {}, null, false],
    ["Command on a Mac", press("q", { ctrlKey: false, metaKey: true }), { isMac: true }, "delete", true],
    ["Control on a Mac is not the modifier", press("q"), { isMac: true }, null, false],
    ["in a text field nothing", press("q"), { editable: true }, null, false],
    ["with the expanded player open nothing", press("z"), { playerExpanded: true }, null, false],
    ["other keys are left alone", press("s"), {}, null, false],
  ])("%s", (_name, key, context, action, suppress) => {
    const shortcut = editorShortcut(key, { ...OFF_MAC, ...context });
    expect(shortcut?.action ?? null).toBe(action);
    expect(shortcut?.suppress ?? false).toBe(suppress);
  });
});
