// One queue for the page's commands on edit records (reads, source resets, saves): each is issued
// once the one before it has settled, so the store sees them in the order they were made, and a
// load issued after a save reads what that save wrote. With nothing waiting, a command is issued
// at once, within the caller's turn (a save flushed while the page goes away).

let tail: Promise<unknown> = Promise.resolve();
let waiting = 0;

/** Issues `command` once every command queued before it has settled; answers its outcome. */
export function queueEditCommand<T>(command: () => Promise<T>): Promise<T> {
  waiting++;
  const run = () => {
    try {
      return command();
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const result = waiting === 1 ? run() : tail.then(run, run);
  const done = result.then(
    () => undefined,
    () => undefined,
  );
  tail = done.then(() => {
    waiting--;
  });
  return result;
}

/** Settles once every command queued so far has settled. */
export function editCommandsSettled(): Promise<void> {
  return queueEditCommand(async () => undefined);
}
