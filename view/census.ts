// A count of the page's long-lived things, for the soak benchmark to read over hours: timers and
// event listeners alive (each by where it was made), DOM nodes, and the sizes of the structures
// the modules register (store members, bridge calls under way, alarms known). Only test builds carry it: it wraps the
// page's timer and listener functions, which a player's build has no reason to pay for.

/** A size, or sizes by name ("calls under way" by command). */
type Read = () => number | Record<string, number>;

export interface CensusCounts {
  /** Timers not yet fired (timeouts) or not yet cleared (intervals), by where they were made. */
  timers: Record<string, number>;
  /** Listeners added and not removed, by the kind of target they are on. */
  listeners: Record<string, number>;
  domNodes: number;
  /** What the modules registered with `censusGauge`; sizes by name as "gauge: name". */
  gauges: Record<string, number>;
}

export interface Census {
  counts(): CensusCounts;
  gauge(name: string, read: Read): void;
}

/**
 * Where a timer or listener was made: the stack frame below the wrapper that called this. The
 * origin is dropped so the names stay short; in a minified build the position still finds the
 * source through the build's map.
 */
function callerSite(): string {
  // V8 starts with the message line; WebKit at once with this function's own frame, then the
  // wrapper's, then the caller's.
  const frames = (new Error().stack ?? '')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !/^Error\b/.test(line));
  const site = frames[2];
  return (site || 'unknown').replace(/^at /, '').replace(/[a-z-]+:\/\/[^/]*\//, '');
}

function tally(values: Iterable<string>): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const value of values) counts[value] = (counts[value] ?? 0) + 1;
  return counts;
}

function targetKind(target: EventTarget): string {
  if (typeof window !== 'undefined' && target === window) return 'window';
  if (typeof document !== 'undefined' && target === document) return 'document';
  if (typeof Node !== 'undefined' && target instanceof Node) {
    return target.isConnected ? 'nodes in the page' : 'nodes out of the page';
  }
  return target.constructor?.name || 'other';
}

type Scope = typeof globalThis;

/** Wraps the timer and listener functions of `scope` and answers the counts; a second install
 * answers the first census. */
export function installCensus(scope: Scope = globalThis): Census {
  const marked = scope as Scope & { __starvaneCensus?: Census };
  if (marked.__starvaneCensus) return marked.__starvaneCensus;

  const timers = new Map<unknown, string>();
  const { setTimeout: setT, setInterval: setI, clearTimeout: clearT, clearInterval: clearI } = scope;
  scope.setTimeout = ((handler: TimerHandler, delay?: number, ...rest: unknown[]) => {
    const site = callerSite();
    const run =
      typeof handler === 'function'
        ? (...args: unknown[]) => {
            timers.delete(id);
            (handler as (...a: unknown[]) => void)(...args);
          }
        : handler;
    const id = setT(run, delay, ...rest);
    timers.set(id, `timeout ${site}`);
    return id;
  }) as typeof setTimeout;
  scope.setInterval = ((handler: TimerHandler, delay?: number, ...rest: unknown[]) => {
    const id = setI(handler, delay, ...rest);
    timers.set(id, `interval ${callerSite()}`);
    return id;
  }) as typeof setInterval;
  scope.clearTimeout = ((id?: Parameters<typeof clearTimeout>[0]) => {
    timers.delete(id);
    clearT(id);
  }) as typeof clearTimeout;
  scope.clearInterval = ((id?: Parameters<typeof clearInterval>[0]) => {
    timers.delete(id);
    clearI(id);
  }) as typeof clearInterval;

  // Per target, the listeners by type and phase, as the platform keys them; targets are held
  // weakly, so a target that is collected leaves the count with its listeners.
  const listeners = new WeakMap<EventTarget, Map<string, Set<unknown>>>();
  const targets = new Set<WeakRef<EventTarget>>();
  const proto = scope.EventTarget?.prototype;
  if (proto) {
    const add = proto.addEventListener;
    const remove = proto.removeEventListener;
    const keyOf = (type: string, options?: boolean | EventListenerOptions) =>
      `${type} ${typeof options === 'boolean' ? options : Boolean(options?.capture)}`;
    const forget = (target: EventTarget, key: string, listener: unknown) =>
      listeners.get(target)?.get(key)?.delete(listener);
    // Called bare, as `addEventListener(...)`, they are the global object's.
    proto.addEventListener = function (this: EventTarget | undefined, type, listener, options) {
      const target: EventTarget = this ?? scope;
      add.call(target, type, listener, options);
      if (!listener) return;
      const once = typeof options === 'object' && options !== null ? options : {};
      if (once.signal?.aborted) return;
      let byKey = listeners.get(target);
      if (!byKey) {
        byKey = new Map();
        listeners.set(target, byKey);
        targets.add(new WeakRef(target));
      }
      const key = keyOf(type, options);
      let set = byKey.get(key);
      if (!set) byKey.set(key, (set = new Set()));
      set.add(listener);
      if (once.once) add.call(target, type, () => forget(target, key, listener), { once: true, capture: once.capture });
      once.signal?.addEventListener('abort', () => forget(target, key, listener), { once: true });
    };
    proto.removeEventListener = function (this: EventTarget | undefined, type, listener, options) {
      const target: EventTarget = this ?? scope;
      remove.call(target, type, listener, options);
      forget(target, keyOf(type, options), listener);
    };
  }

  const gauges = new Map<string, Read>();
  const census: Census = {
    gauge: (name, read) => void gauges.set(name, read),
    counts() {
      const kinds: string[] = [];
      for (const ref of targets) {
        const target = ref.deref();
        if (!target) {
          targets.delete(ref);
          continue;
        }
        let alive = 0;
        for (const set of listeners.get(target)?.values() ?? []) alive += set.size;
        for (let i = 0; i < alive; i += 1) kinds.push(targetKind(target));
      }
      return {
        timers: tally(timers.values()),
        listeners: tally(kinds),
        domNodes: typeof document === 'undefined' ? 0 : document.getElementsByTagName('*').length,
        gauges: Object.fromEntries(
          [...gauges].flatMap(([name, read]) => {
            const value = read();
            if (typeof value === 'number') return [[name, value]];
            return Object.entries(value).map(([part, n]) => [`${name}: ${part}`, n]);
          }),
        ),
      };
    },
  };
  marked.__starvaneCensus = census;
  return census;
}

/** Registers a size with the census when the build carries one; otherwise does nothing. */
export function censusGauge(name: string, read: Read): void {
  (globalThis as { __starvaneCensus?: Census }).__starvaneCensus?.gauge(name, read);
}

if (import.meta.env.VITE_STARVANE_CENSUS === '1') installCensus();
