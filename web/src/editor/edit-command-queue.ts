// One queue for the page's commands on edit records (reads, source resets, saves): each waits
// until the one before it has settled, so the store sees them in the order they were made, and a
// load issued after a save reads what that save wrote.

let tail: Promise<unknown> = Promise.resolve();

/** Runs `command` once every command queued before it has settled; answers its outcome. */
export function queueEditCommand<T>(command: () => Promise<T>): Promise<T> {
  const result = tail.then(command, command);
  tail = result.catch(() => undefined);
  return result;
}

/** Settles once every command queued so far has settled. */
export function editCommandsSettled(): Promise<void> {
  return queueEditCommand(async () => undefined);
}
