// The listeners of a module store. `notify` calls them over a copy, so a listener may unsubscribe
// while it runs.
export interface ListenerSet {
  /** Adds the listener; answers the function that removes it. */
  subscribe: (listener: () => void) => () => void;
  notify: () => void;
  clear: () => void;
}

export function listenerSet(): ListenerSet {
  const listeners = new Set<() => void>();
  return {
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    notify: () => {
      for (const listener of [...listeners]) listener();
    },
    clear: () => listeners.clear(),
  };
}
