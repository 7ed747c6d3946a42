import { invokeCommand } from "@/bridge/invoke";

/** The application's version ("0.1.0"). */
export function appVersion(): Promise<string> {
  return invokeCommand("plugin:app|version");
}
