// A small observable value holder: the frame draws from it, the loops write to it.

export type Listener<T> = (next: T, previous: T) => void;

export interface Store<T extends object> {
  get(): T;
  set(patch: Partial<T> | ((current: T) => Partial<T>)): void;
  subscribe(listener: Listener<T>): () => void;
  /** How many listeners are subscribed now. */
  listenerCount(): number;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let current = initial;
  const listeners = new Set<Listener<T>>();
  return {
    get: () => current,
    set(patch) {
      const previous = current;
      current = { ...current, ...(typeof patch === 'function' ? patch(current) : patch) };
      for (const listener of [...listeners]) listener(current, previous);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    listenerCount: () => listeners.size,
  };
}
