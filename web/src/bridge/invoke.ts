import { requireShell } from "@/bridge/shell";

export type CommandArgs = Record<string, unknown>;

/** Calls a named command through the shell. Any failure (outside the shell too) is logged as
 *  "[DB] invoke({command}) failed:" and passed on unchanged: a command's own failure arrives as
 *  its error text. */
export async function invokeCommand<T>(command: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await requireShell().invoke(command, args)) as T;
  } catch (error) {
    console.warn(`[DB] invoke(${command}) failed:`, error);
    throw error;
  }
}
