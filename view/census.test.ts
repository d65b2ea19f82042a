// @vitest-environment jsdom
// jsdom, because happy-dom's nodes do not listen through the global EventTarget as a browser's do.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { type Census, censusGauge, installCensus } from './census';

const total = (counts: Record<string, number>) => Object.values(counts).reduce((sum, n) => sum + n, 0);

let census: Census;
beforeAll(() => {
  census = installCensus();
});
afterEach(() => {
  document.body.replaceChildren();
});

describe('census of timers', () => {
  it('counts a timeout until it fires or is cleared and an interval until it is cleared', async () => {
    const before = total(census.counts().timers);
    const fires = setTimeout(() => undefined, 0);
    const cleared = setTimeout(() => undefined, 60_000);
    const interval = setInterval(() => undefined, 5);
    expect(total(census.counts().timers)).toBe(before + 3);
    expect(fires).toBeDefined();

    await new Promise((resolve) => setTimeout(resolve, 30));
    // The fired timeout has left; the interval stays however often it ran.
    expect(total(census.counts().timers)).toBe(before + 2);
    clearTimeout(cleared);
    clearInterval(interval);
    expect(total(census.counts().timers)).toBe(before);
  });

  it('names each timer by the function that made it', () => {
    function makesAnInterval() {
      return setInterval(() => undefined, 1000);
    }
    const id = makesAnInterval();
    const sites = Object.keys(census.counts().timers);
    clearInterval(id);
    expect(sites.some((site) => site.startsWith('interval') && site.includes('makesAnInterval'))).toBe(true);
  });
});

describe('census of listeners', () => {
  it('follows add and remove as the platform pairs them, once and abort included', () => {
    const target = new EventTarget();
    const listener = vi.fn();
    const count = () => census.counts().listeners.EventTarget ?? 0;
    const before = count();

    target.addEventListener('x', listener);
    target.addEventListener('x', listener); // the same pair again is one listener
    target.addEventListener('x', listener, true); // another phase is another
    expect(count()).toBe(before + 2);
    target.removeEventListener('x', listener, { capture: true });
    expect(count()).toBe(before + 1);
    target.removeEventListener('x', listener);
    expect(count()).toBe(before);

    target.addEventListener('y', listener, { once: true });
    const controller = new AbortController();
    target.addEventListener('z', listener, { signal: controller.signal });
    expect(count()).toBe(before + 2);
    target.dispatchEvent(new Event('y'));
    controller.abort();
    expect(count()).toBe(before);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('tells listeners on nodes in the page from those on nodes taken out of it', () => {
    const kept = document.createElement('button');
    const dropped = document.createElement('button');
    document.body.append(kept, dropped);
    kept.addEventListener('click', () => undefined);
    dropped.addEventListener('click', () => undefined);
    const inPage = census.counts().listeners['nodes in the page'] ?? 0;
    dropped.remove();
    const after = census.counts().listeners;
    expect(after['nodes in the page']).toBe(inPage - 1);
    expect(after['nodes out of the page']).toBe(1);
  });
});

describe('census gauges', () => {
  it('reads each registered size at every count, sizes by name flattened', () => {
    let members = 3;
    censusGauge('members', () => members);
    censusGauge('calls', () => ({ fetch: 2, read: 1 }));
    expect(census.counts().gauges).toMatchObject({ members: 3, 'calls: fetch': 2, 'calls: read': 1 });
    members = 4;
    expect(census.counts().gauges.members).toBe(4);
    expect(census.counts().domNodes).toBeGreaterThan(0);
  });
});
