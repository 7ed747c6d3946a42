// Answers a native file dialog as a person does: the path typed into its location field with
// real X input, then Return. Typing into a dialog that is still settling can be lost, so an
// answer the dialog did not take is given again.
import { visibleWindows, waitForWindow, xdotool } from "./x11";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function gone(title: string, timeoutMs: number): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (visibleWindows(title).length === 0) return true;
    await sleep(100);
  }
  return false;
}

/** Under a window manager the dialog is activated through it; without one it takes the focus. */
function focus(window: string): void {
  try {
    xdotool("windowactivate", "--sync", window);
  } catch {
    xdotool("windowfocus", "--sync", window);
  }
}

/** Types `file` into the dialog titled `title` and accepts it. */
export async function answerFileDialog(title: string, file: string, attempts = 4): Promise<void> {
  const dialog = await waitForWindow(title);
  for (let i = 0; i < attempts; i++) {
    await sleep(500);
    focus(dialog);
    xdotool("key", "--clearmodifiers", "ctrl+l");
    await sleep(200);
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("type", "--delay", "15", file);
    // The location field completes as it is typed; Return right away may only take the completion.
    await sleep(500);
    xdotool("key", "Return");
    if (await gone(title, 3000)) return;
  }
  throw new Error(`the dialog "${title}" did not take ${file}`);
}
