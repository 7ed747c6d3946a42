// The desktop's services that the page calls: the native file-open and file-save dialogs, showing
// a file in its folder, and the notification shown while the window is not focused.
import { invokeCommand } from "@/bridge/invoke";

export interface FileFilter {
  name: string;
  /** Extensions without the dot. */
  extensions: string[];
}

export interface SaveDialogOptions {
  /** A file name, or a path whose folder the dialog opens in. */
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  /** iOS only: which picker to show. */
  pickerMode?: "video";
  filters?: FileFilter[];
}

/** Asks for a file to open: its path, or null when the dialog was cancelled. */
export function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  return invokeCommand("plugin:dialog|open", { options });
}

/** Asks where to save a file: the chosen path, or null when the dialog was cancelled. */
export function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  return invokeCommand("plugin:dialog|save", { options });
}

/** Shows the file selected in the file manager; fails with "file not found" when it has gone. */
export function revealInFolder(path: string): Promise<null> {
  return invokeCommand("reveal_in_folder", { path });
}

/** Posts a desktop notification unless the main window has the focus. */
export function notifyIfUnfocused(title: string, body: string): Promise<null> {
  return invokeCommand("notify_if_unfocused", { title, body });
}
