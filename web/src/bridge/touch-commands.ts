// Commands of touch devices (haptic ticks): sent only inside the application on an iOS device;
// elsewhere they would do nothing, so nothing is sent.
import { isIOSPlatform } from "@/bridge/platform";
import { getShell } from "@/bridge/shell";

let decided: boolean | null = null;
let reported = false;

/** Invokes a touch command without arguments where the device has the feature. The first
 *  failure is written to the console, later ones are silent. */
export function invokeTouchCommand(command: string): void {
  if (decided === null) decided = getShell() !== null && isIOSPlatform();
  if (!decided) return;
  const shell = getShell();
  if (!shell) return;
  Promise.resolve()
    .then(() => shell.invoke(command))
    .catch((error: unknown) => {
      if (reported) return;
      reported = true;
      console.warn(`[Velmora] ${command} failed:`, error);
    });
}
