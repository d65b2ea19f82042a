import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import type { Store } from '../client/store';

/**
 * Draws from a store and redraws only when what the view selects has changed in content. Every
 * member that reads the same as before keeps its old object, so a refresh that brings an equal
 * pilot state redraws nothing, and the parts drawn from unchanged members can skip their work.
 */
export function useStore<T extends object>(store: Store<T>): T;
export function useStore<T extends object, S extends object>(
  store: Store<T>,
  select: (values: T) => S,
): S;
export function useStore<T extends object, S extends object>(
  store: Store<T>,
  select: (values: T) => S = (values) => values as unknown as S,
): S {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const selector = useRef(select);
  selector.current = select;
  const kept = useRef<S | null>(null);
  kept.current = keepSame(kept.current, select(store.get()));
  useLayoutEffect(() => {
    const follow = (next: T) => {
      const candidate = keepSame(kept.current, selector.current(next));
      if (candidate === kept.current) return;
      kept.current = candidate;
      redraw(0);
    };
    const unsubscribe = store.subscribe(follow);
    // A change between the draw and this subscription would otherwise go unseen.
    follow(store.get());
    return unsubscribe;
  }, [store]);
  return kept.current;
}

/** `next`, with every member that reads the same as in `previous` taken from `previous`. */
function keepSame<S extends object>(previous: S | null, next: S): S {
  if (previous === null) return next;
  const nextKeys = Object.keys(next) as (keyof S)[];
  if (Object.keys(previous).length !== nextKeys.length) return next;
  let changed = false;
  const merged = { ...next };
  for (const key of nextKeys) {
    if (key in previous && sameValue(previous[key], next[key])) merged[key] = previous[key];
    else changed = true;
  }
  return changed ? merged : previous;
}

/** Content equality for the plain records and lists the backend sends; identity for the rest. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!isPlain(a) || !isPlain(b) || Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every(
    (key) =>
      Object.hasOwn(b, key) &&
      sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

function isPlain(value: unknown): value is object {
  if (typeof value !== 'object' || value === null) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === Array.prototype || proto === null;
}
