// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { RenameProjectDialog } from "@/projects/rename-project-dialog";

afterEach(cleanup);

const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

async function open(onConfirm: (name: string) => Promise<boolean>) {
  const onOpenChange = vi.fn();
  render(<RenameProjectDialog open onOpenChange={onOpenChange} currentName="Finale" onConfirm={onConfirm} />);
  await settle();
  const field = screen.getByRole("textbox", { name: "Nome del progetto" }) as HTMLInputElement;
  return { field, onOpenChange, confirm: () => screen.getByRole("button", { name: "Conferma" }) as HTMLButtonElement };
}

describe("the rename dialog", () => {
  it("holds the current name, selected", async () => {
    const { field } = await open(vi.fn());
    expect(field.value).toBe("Finale");
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 6]);
  });

  it("refuses a blank name on Enter and cannot confirm it with the button", async () => {
    const onConfirm = vi.fn(async () => true);
    const { field, confirm, onOpenChange } = await open(onConfirm);
    fireEvent.change(field, { target: { value: "   " } });
    expect(confirm().disabled).toBe(true);
    fireEvent.submit(field.form!);
    await settle();
    expect(screen.getByText("Il nome non può essere vuoto.")).toBeTruthy();
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it("closes without saving an unchanged name", async () => {
    const onConfirm = vi.fn(async () => true);
    const { field, confirm, onOpenChange } = await open(onConfirm);
    fireEvent.change(field, { target: { value: " Finale " } });
    fireEvent.click(confirm());
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it.each([
    { what: "answers false", confirm: async () => false },
    { what: "fails", confirm: async () => Promise.reject(new Error("disk full")) },
  ])("stays open with the retry text when the save $what", async ({ confirm: answer }) => {
    const onConfirm = vi.fn(answer);
    const { field, confirm, onOpenChange } = await open(onConfirm);
    fireEvent.change(field, { target: { value: "Semifinale" } });
    fireEvent.click(confirm());
    await settle();
    expect(onConfirm).toHaveBeenCalledWith("Semifinale");
    expect(screen.getByText("Impossibile salvare il nome. Riprova.")).toBeTruthy();
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it("closes once the new name is saved", async () => {
    const { field, confirm, onOpenChange } = await open(async () => true);
    fireEvent.change(field, { target: { value: "Semifinale" } });
    fireEvent.click(confirm());
    await settle();
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});
