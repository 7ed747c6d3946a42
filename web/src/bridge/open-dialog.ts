// The native file-open dialog.
import { invokeCommand } from "@/bridge/invoke";

export interface OpenDialogFilter {
  name: string;
  /** Extensions without the dot. */
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  /** iOS only: which picker to show. */
  pickerMode?: "video";
  filters?: OpenDialogFilter[];
  title?: string;
  defaultPath?: string;
}

/** Asks for a file to open: its path, or null when the dialog was cancelled. */
export function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  return invokeCommand("plugin:dialog|open", { options });
}
