import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type FrameStore, createFrameStore } from '../client/frameState';
import type { Alarm } from '../client/records';
import { MUTED_KEY } from './muteFlag';
import { AlarmScheduler, type Chime } from './scheduler';

const NOON = Date.parse('2030-01-01T12:00:00Z');

function alarm(id: number, fireAt: number, extra: Partial<Alarm> = {}): Alarm {
  return {
    id,
    key: `k${id}`,
    label: `Alarm ${id}`,
    fireAt,
    endsAtMs: fireAt,
    leadMinutes: 0,
    mode: 'native',
    createdAt: NOON - 60_000,
    ...extra,
  };
}

/** The backend's alarm list, held in memory; each poll answers what it holds then. */
class AlarmList {
  stored: Alarm[] = [];
  readonly getAlarms = vi.fn(async () => structuredClone(this.stored));
  readonly putAlarm = vi.fn(async (record: Alarm) => {
    this.stored = [...this.stored.filter((a) => a.id !== record.id), record];
    return record;
  });
  readonly deleteAlarm = vi.fn(async (id: unknown) => {
    this.stored = this.stored.filter((a) => a.id !== id);
    return {};
  });
}

class ChimeLog implements Chime {
  static made: ChimeLog[] = [];
  playing = false;
  starts = 0;
  disposed = false;
  constructor() {
    ChimeLog.made.push(this);
  }
  start() {
    if (!this.playing) this.starts += 1;
    this.playing = true;
  }
  stop() {
    this.playing = false;
  }
  dispose() {
    this.playing = false;
    this.disposed = true;
  }
}

let store: FrameStore;
let backend: AlarmList;
let scheduler: AlarmScheduler;
let shown: number;
let notices: [string, string][];
let unfollow: () => void;
const chime = () => ChimeLog.made.at(-1)!;

function create(signedIn = true) {
  store = createFrameStore({ signedIn });
  scheduler = new AlarmScheduler(store, backend, {
    createChime: () => new ChimeLog(),
    showAndFocus: () => {
      shown += 1;
    },
    notify: (title, body) => {
      notices.push([title, body]);
    },
  });
  unfollow = scheduler.follow();
}

/** Lets the poll answer, then moves the clock on. */
const elapse = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers({ now: NOON });
  backend = new AlarmList();
  ChimeLog.made = [];
  shown = 0;
  notices = [];
});

afterEach(() => {
  unfollow();
  localStorage.clear();
  vi.useRealTimers();
});

describe('running', () => {
  test('polls at once and every 10 s, ticks from 1 s after the start', async () => {
    create();
    expect(backend.getAlarms).toHaveBeenCalledTimes(1);
    await elapse(30_000);
    expect(backend.getAlarms).toHaveBeenCalledTimes(4);
  });

  test('a poll still waiting for its answer makes the next ticks skip theirs', async () => {
    let answer: (alarms: Alarm[]) => void = () => undefined;
    backend.getAlarms.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    create();
    await elapse(30_000);
    expect(backend.getAlarms).toHaveBeenCalledTimes(1);
    answer([]);
    await elapse(10_000);
    expect(backend.getAlarms).toHaveBeenCalledTimes(2);
  });

  test('an alarm whose moment passed while away rings at the first tick after the first poll', async () => {
    backend.stored = [alarm(1, NOON - 3_600_000)];
    create();
    await elapse(999);
    expect(store.get().ringing).toBeNull();
    await elapse(1);
    expect(store.get()).toMatchObject({ ringing: { id: 1 }, queued: 0 });
    expect(chime().playing).toBe(true);
    expect(shown).toBe(1);
    expect(notices).toEqual([['Starvane timer', 'Alarm 1']]);
  });

  test('an alarm due later rings at the first tick at or after its moment', async () => {
    backend.stored = [alarm(1, NOON + 4500)];
    create();
    await elapse(4000);
    expect(store.get().ringing).toBeNull();
    await elapse(1000);
    expect(store.get().ringing?.id).toBe(1);
  });

  test('an alarm deleted on the backend before its moment leaves at the next poll', async () => {
    backend.stored = [alarm(1, NOON + 15_000)];
    create();
    await elapse(1000);
    backend.stored = [];
    await elapse(20_000);
    expect(store.get().ringing).toBeNull();
  });
});

describe('the queue', () => {
  test('two alarms due in one tick ring one after the other, the chime going on between', async () => {
    backend.stored = [alarm(2, NOON - 10), alarm(1, NOON - 20)];
    create();
    await elapse(1000);
    expect(store.get()).toMatchObject({ ringing: { id: 2 }, queued: 1 });

    scheduler.dismiss();
    expect(backend.deleteAlarm).toHaveBeenCalledWith(2);
    expect(store.get()).toMatchObject({ ringing: null, queued: 1 });
    expect(chime().playing).toBe(true);

    await elapse(1000);
    expect(store.get()).toMatchObject({ ringing: { id: 1 }, queued: 0 });
    expect(notices.map(([, body]) => body)).toEqual(['Alarm 2', 'Alarm 1']);
    scheduler.dismiss();
    expect(chime().playing).toBe(false);
  });

  test('a dismissed alarm the backend still lists does not ring again, even after signing in anew', async () => {
    backend.stored = [alarm(1, NOON - 10)];
    backend.deleteAlarm.mockRejectedValue(new Error('Request failed (500)'));
    create();
    await elapse(1000);
    scheduler.dismiss();
    store.set({ signedIn: false });
    store.set({ signedIn: true });
    await elapse(30_000);
    expect(store.get().ringing).toBeNull();
    expect(notices).toHaveLength(1);
  });

  test('snooze and dismiss do nothing while nothing rings', async () => {
    create();
    await elapse(1000);
    scheduler.snooze();
    scheduler.dismiss();
    expect(backend.putAlarm).not.toHaveBeenCalled();
    expect(backend.deleteAlarm).not.toHaveBeenCalled();
  });
});

describe('the sound', () => {
  test('stops by itself after 15 s while the ringer stays', async () => {
    backend.stored = [alarm(1, NOON)];
    create();
    await elapse(1000);
    await elapse(14_999);
    expect(chime().playing).toBe(true);
    await elapse(1);
    expect(chime().playing).toBe(false);
    expect(store.get().ringing?.id).toBe(1);
  });

  test('muted, a due alarm still shows, comes forward and raises the notice, silently', async () => {
    localStorage.setItem(MUTED_KEY, '1');
    backend.stored = [alarm(1, NOON)];
    create();
    expect(store.get().alarmMuted).toBe(true);
    await elapse(1000);
    expect(store.get().ringing?.id).toBe(1);
    expect(shown).toBe(1);
    expect(notices).toHaveLength(1);
    expect(chime().starts).toBe(0);
  });

  test('setMuted keeps the flag in storage, stops the chime, and unmuting does not restart it', async () => {
    backend.stored = [alarm(1, NOON)];
    create();
    await elapse(1000);
    scheduler.setMuted(true);
    expect(localStorage.getItem(MUTED_KEY)).toBe('1');
    expect(store.get().alarmMuted).toBe(true);
    expect(chime().playing).toBe(false);
    scheduler.setMuted(false);
    expect(localStorage.getItem(MUTED_KEY)).toBeNull();
    expect(store.get().alarmMuted).toBe(false);
    expect(chime().playing).toBe(false);
  });

  test('the stored flag is read again when an alarm starts ringing', async () => {
    backend.stored = [alarm(1, NOON + 2000)];
    create();
    localStorage.setItem(MUTED_KEY, '1');
    await elapse(3000);
    expect(store.get()).toMatchObject({ ringing: { id: 1 }, alarmMuted: true });
    expect(chime().starts).toBe(0);
  });
});

describe('snooze', () => {
  test('stores the record again with only the moment and the end moved, and rings 5 min later', async () => {
    vi.setSystemTime(NOON - 1000);
    backend.stored = [alarm(1, NOON - 59_000, { endsAtMs: NOON + 1000, leadMinutes: 1, colour: 'amber' })];
    create();
    await elapse(1000);
    expect(Date.now()).toBe(NOON);
    scheduler.snooze();

    const fiveMinutesOn = NOON + 300_000;
    const [record] = backend.putAlarm.mock.calls[0]!;
    expect(JSON.stringify(record)).toBe(
      JSON.stringify({ ...alarm(1, fiveMinutesOn, { leadMinutes: 1, colour: 'amber' }), endsAtMs: fiveMinutesOn }),
    );
    expect(store.get().ringing).toBeNull();
    expect(chime().playing).toBe(false);

    await elapse(299_000);
    expect(store.get().ringing).toBeNull();
    await elapse(1000);
    expect(store.get().ringing).toMatchObject({ id: 1, fireAt: fiveMinutesOn });
  });

  test('keeps an end moment that lies beyond the new moment', async () => {
    const endsAtMs = NOON + 3_600_000;
    backend.stored = [alarm(1, NOON, { endsAtMs })];
    create();
    await elapse(1000);
    scheduler.snooze();
    expect(backend.putAlarm.mock.calls[0]?.[0]).toMatchObject({ fireAt: Date.now() + 300_000, endsAtMs });
  });
});

describe('signing out and in', () => {
  test('signing out ends polling and ticking and disposes of the chime; signing in starts afresh', async () => {
    create();
    await elapse(1000);
    const first = chime();
    store.set({ signedIn: false });
    expect(first.disposed).toBe(true);
    backend.stored = [alarm(1, NOON)];
    await elapse(60_000);
    expect(backend.getAlarms).toHaveBeenCalledTimes(1);
    expect(store.get().ringing).toBeNull();

    store.set({ signedIn: true });
    expect(backend.getAlarms).toHaveBeenCalledTimes(2);
    await elapse(1000);
    expect(chime()).not.toBe(first);
    expect(store.get().ringing?.id).toBe(1);
  });

  test('a poll answered after signing out is dropped', async () => {
    let answer: (list: Alarm[]) => void = () => undefined;
    backend.getAlarms.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    create();
    store.set({ signedIn: false });
    answer([alarm(1, NOON - 10)]);
    backend.getAlarms.mockImplementationOnce(() => new Promise(() => undefined));
    store.set({ signedIn: true });
    await elapse(5000);
    expect(store.get().ringing).toBeNull();
  });

  test('does not run while signed out', async () => {
    create(false);
    await elapse(20_000);
    expect(backend.getAlarms).not.toHaveBeenCalled();
    expect(ChimeLog.made).toEqual([]);
  });
});

describe('what it keeps', () => {
  test('hundreds of alarms rung and dismissed leave it holding the size of the backend list', async () => {
    // Every tenth delete fails, so those stay listed and must stay fired.
    let deletes = 0;
    backend.deleteAlarm.mockImplementation(async (id: unknown) => {
      if (++deletes % 10 === 0) throw new Error('Request failed (500)');
      backend.stored = backend.stored.filter((a) => a.id !== id);
      return {};
    });
    create();
    for (let id = 1; id <= 300; id += 1) {
      backend.stored = [...backend.stored, alarm(id, Date.now())];
      await elapse(10_000); // the next poll finds it and a tick rings it
      expect(store.get().ringing?.id).toBe(id);
      scheduler.dismiss();
    }
    await elapse(10_000);
    expect(backend.stored).toHaveLength(30);
    expect(scheduler.sizes()).toEqual({ pending: 0, queued: 0, fired: 30 });
    // None of the thirty left on the backend rings again.
    await elapse(60_000);
    expect(store.get().ringing).toBeNull();
  });

  test('signing out and in a hundred times leaves no timer, listener or chime behind', async () => {
    create();
    await elapse(1000);
    const timers = vi.getTimerCount();
    const listeners = store.listenerCount();
    for (let i = 0; i < 100; i += 1) {
      store.set({ signedIn: false });
      store.set({ signedIn: true });
      await elapse(1000);
    }
    expect(vi.getTimerCount()).toBe(timers);
    expect(store.listenerCount()).toBe(listeners);
    expect(ChimeLog.made.filter((made) => !made.disposed)).toHaveLength(1);
  });
});
