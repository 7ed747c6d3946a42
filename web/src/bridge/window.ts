import { listenEvent } from "@/bridge/events";
import { invokeCommand } from "@/bridge/invoke";

/** The application's window commands (they act on the calling window). */
export type WindowCommand = "minimize_window" | "toggle_maximize_window" | "close_window";

export function windowCommand(name: WindowCommand): Promise<null> {
  return invokeCommand(name);
}

/** Whether the main window is maximised. */
export function isWindowMaximized(): Promise<boolean> {
  return invokeCommand("plugin:window|is_maximized", { label: "main" });
}

/** The payload of "window-resized": the main window's inner size and whether it is maximised. */
export interface WindowResized {
  width: number;
  height: number;
  maximized: boolean;
}

/** Every change of the main window's size or maximised state ("window-resized"). */
export function listenWindowResized(callback: (change: WindowResized) => void): Promise<() => void> {
  return listenEvent<WindowResized>("window-resized", callback);
}
