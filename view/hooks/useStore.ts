import { useLayoutEffect, useReducer } from 'preact/hooks';
import type { Store } from '../client/store';

/** Draws from a store and redraws on every change. */
export function useStore<T extends object>(store: Store<T>): T {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => store.subscribe(() => redraw(0)), [store]);
  return store.get();
}
