import { describe, expect, it } from "vitest";

import { errorText } from "@/ui/error-text";

describe("errorText", () => {
  it.each([
    { value: new Error("Disco pieno"), text: "Disco pieno" },
    { value: new TypeError(""), text: "Errore sconosciuto" },
    { value: "Failed to save logs: No space left on device (os error 28)", text: "Failed to save logs: No space left on device (os error 28)" },
    { value: "   ", text: "Errore sconosciuto" },
    { value: "", text: "Errore sconosciuto" },
    { value: null, text: "Errore sconosciuto" },
    { value: undefined, text: "Errore sconosciuto" },
    { value: { message: "from a worker" }, text: "from a worker" },
    { value: 42, text: "42" },
    { value: false, text: "false" },
  ])("shows $text for $value", ({ value, text }) => {
    expect(errorText(value)).toBe(text);
  });
});
