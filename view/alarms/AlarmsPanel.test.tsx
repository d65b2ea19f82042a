import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Alarm, PlayerState } from '../client/records';
import { BackendContext, type PanelBackend } from '../hooks/backend';
import { AlarmSetControl } from './AlarmSetControl';
import { AlarmsPanel } from './AlarmsPanel';

const NOW = Date.parse('2030-01-01T12:00:00Z');

function pilot(overrides: Partial<PlayerState> = {}): PlayerState {
  return {
    name: 'Kestrel',
    gold: 0,
    status: 'Idle',
    location: { type: 'home' },
    ship: {},
    stats: {},
    ...overrides,
  };
}

function stored(id: number, fireAt: number, leadMinutes: number, label = `Alarm ${id}`): Alarm {
  const endsAtMs = fireAt + leadMinutes * 60_000;
  return { id, key: 'gas', label, fireAt, endsAtMs, leadMinutes, mode: 'native', createdAt: NOW };
}

/** The alarm operations of the backend, answering from a list the test holds. */
function alarmBackend(list: Alarm[] = []) {
  const backend = {
    list,
    getAlarms: vi.fn(async () => structuredClone(backend.list)),
    putAlarm: vi.fn(async (alarm: Alarm) => {
      backend.list = [...backend.list, alarm];
      return alarm;
    }),
    deleteAlarm: vi.fn(async (id: unknown) => {
      backend.list = backend.list.filter((a) => a.id !== id);
      return {};
    }),
  };
  return backend;
}

type AlarmBackend = ReturnType<typeof alarmBackend>;

function renderWith(backend: AlarmBackend, ui: ComponentChildren) {
  // Only the alarm operations are ever reached from here.
  const value = backend as unknown as PanelBackend;
  return render(<BackendContext.Provider value={value}>{ui}</BackendContext.Provider>);
}

const elapse = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const settle = () => elapse(0);
const rows = () =>
  [...document.querySelectorAll('.row-card')].map((row) => [
    row.querySelector('.row-title')?.textContent,
    row.querySelector('.row-main .muted.small')?.textContent,
  ]);
const emptyLines = () => [...document.querySelectorAll('.empty')].map((e) => e.textContent);

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the alarms panel', () => {
  test('without timers it says so and still lists the stored alarms', async () => {
    const backend = alarmBackend([stored(1, NOW + 60_000, 1), stored(2, NOW + 125_000, 0), stored(3, NOW - 5000, 5)]);
    renderWith(backend, <AlarmsPanel state={pilot()} muted={false} onSetMuted={() => undefined} />);
    expect(emptyLines()).toEqual(['No active cooldowns or flights.']);
    await settle();
    expect(rows()).toEqual([
      ['Alarm 1', 'rings in 1m 00s · 1m before'],
      ['Alarm 2', 'rings in 2m 05s'],
      ['Alarm 3', 'rings in 0s · 5m before'],
    ]);
    expect([...document.querySelectorAll('.section')].map((e) => e.textContent)).toEqual([
      'Cooldowns & timers',
      'Active alarms',
    ]);
  });

  test('shows nothing of the stored list before the first read, and "No alarms set." for none', async () => {
    const backend = alarmBackend();
    const answered: ((list: Alarm[]) => void)[] = [];
    backend.getAlarms.mockImplementationOnce(() => new Promise((resolve) => answered.push(resolve)));
    renderWith(backend, <AlarmsPanel state={pilot()} muted={false} onSetMuted={() => undefined} />);
    await settle();
    expect(emptyLines()).toEqual(['No active cooldowns or flights.']);
    answered[0]?.([]);
    await settle();
    expect(emptyLines()).toEqual(['No active cooldowns or flights.', 'No alarms set.']);
  });

  test('a gas cooldown ending in 90 s reads "ready in 1m 30s" and goes when it runs out', async () => {
    const state = pilot({ cooldowns: { gas: NOW + 90_000 } });
    renderWith(alarmBackend(), <AlarmsPanel state={state} muted={false} onSetMuted={() => undefined} />);
    expect(rows()).toEqual([['Gas Cooldown', 'ready in 1m 30s']]);
    await elapse(89_000);
    expect(rows()).toEqual([['Gas Cooldown', 'ready in 1s']]);
    await elapse(1000);
    expect(rows()).toEqual([]);
  });

  test('reads the list every 5 s; a failed read keeps what is shown', async () => {
    const backend = alarmBackend([stored(1, NOW + 600_000, 0)]);
    renderWith(backend, <AlarmsPanel state={pilot()} muted={false} onSetMuted={() => undefined} />);
    await settle();
    backend.getAlarms.mockRejectedValueOnce(new Error('Request failed (502)'));
    await elapse(5000);
    expect(rows()).toHaveLength(1);
    backend.list = [];
    await elapse(5000);
    expect(backend.getAlarms).toHaveBeenCalledTimes(3);
    expect(rows()).toEqual([]);
  });

  test('"✕" deletes the alarm, waits, and reads the list again; a failed delete is ignored', async () => {
    const backend = alarmBackend([stored(1, NOW + 600_000, 0), stored(2, NOW + 700_000, 0)]);
    renderWith(backend, <AlarmsPanel state={pilot()} muted={false} onSetMuted={() => undefined} />);
    await settle();
    const [first, second] = screen.getAllByTitle('Cancel this alarm');
    fireEvent.click(first!);
    expect(first?.textContent).toBe('…');
    await settle();
    expect(backend.deleteAlarm).toHaveBeenCalledWith(1);
    expect(rows().map(([title]) => title)).toEqual(['Alarm 2']);

    backend.deleteAlarm.mockRejectedValueOnce(new Error('Request failed (500)'));
    fireEvent.click(screen.getByTitle('Cancel this alarm'));
    await settle();
    expect(rows().map(([title]) => title)).toEqual(['Alarm 2']);
    expect(second?.isConnected).toBe(true);
    expect(screen.getByTitle('Cancel this alarm').textContent).toBe('✕');
  });

  test('the mute box shows the setting and hands on a change', () => {
    const onSetMuted = vi.fn();
    renderWith(alarmBackend(), <AlarmsPanel state={pilot()} muted onSetMuted={onSetMuted} />);
    const box = screen.getByRole('checkbox', { name: 'Mute alarm sound (still shows & notifies)' });
    expect((box as HTMLInputElement).checked).toBe(true);
    fireEvent.click(box);
    expect(onSetMuted).toHaveBeenCalledWith(false);
    expect(screen.getByText("Alarms auto-silence after 15s if you don't act.")).toBeTruthy();
  });
});

describe('the alarm-set control', () => {
  const timerEndingIn = (ms: number) => ({ key: 'gas', label: 'Gas Cooldown', endsAtMs: NOW + ms });
  const bell = () => screen.getByTitle('Set an alarm for this timer');
  const message = () => document.querySelector('.alarm-set-msg')?.textContent ?? null;
  const choose = async (text: string) => {
    fireEvent.click(bell());
    fireEvent.click(screen.getByRole('menuitem', { name: text }));
    await settle();
  };

  test('offers the three lead times in order', () => {
    renderWith(alarmBackend(), <AlarmSetControl timer={timerEndingIn(600_000)} onArmed={() => undefined} />);
    fireEvent.click(bell());
    expect(screen.getAllByRole('menuitem').map((e) => e.textContent)).toEqual([
      'At completion',
      '1 min before',
      '5 min before',
    ]);
    fireEvent.click(bell());
    expect(document.querySelector('.alarm-set-menu')).toBeNull();
  });

  test('arming stores the alarm, says "Alarm set" for 2.5 s, and reports back', async () => {
    const backend = alarmBackend();
    const onArmed = vi.fn();
    renderWith(backend, <AlarmSetControl timer={timerEndingIn(600_000)} onArmed={onArmed} />);
    await choose('1 min before');
    expect(backend.list).toMatchObject([{ key: 'gas', fireAt: NOW + 540_000, leadMinutes: 1 }]);
    expect(onArmed).toHaveBeenCalledOnce();
    expect(document.querySelector('.alarm-set-menu')).toBeNull();
    expect(message()).toBe('Alarm set');
    await elapse(2499);
    expect(message()).toBe('Alarm set');
    await elapse(1);
    expect(message()).toBeNull();
  });

  test.each([
    ['"5 min before" on a timer ending in 4 minutes', 240_000, '5 min before', false, 'Too soon'],
    ['a refused store', 600_000, 'At completion', true, 'Failed'],
  ])('%s shows "%s"', async (_, endsIn, choice, refuse, shown) => {
    const backend = alarmBackend();
    if (refuse) backend.putAlarm.mockRejectedValueOnce(new Error('Request failed (500)'));
    const onArmed = vi.fn();
    renderWith(backend, <AlarmSetControl timer={timerEndingIn(endsIn)} onArmed={onArmed} />);
    await choose(choice);
    expect(message()).toBe(shown);
    expect(backend.list).toEqual([]);
    expect(onArmed).toHaveBeenCalledOnce();
  });

  test('a mouse-down outside closes the menu without arming; the message hides while it is open', async () => {
    const backend = alarmBackend();
    renderWith(
      backend,
      <>
        <AlarmSetControl timer={timerEndingIn(600_000)} onArmed={() => undefined} />
        <p>elsewhere</p>
      </>,
    );
    await choose('At completion');
    fireEvent.click(bell());
    expect(message()).toBeNull();
    fireEvent.mouseDown(screen.getByText('elsewhere'));
    expect(document.querySelector('.alarm-set-menu')).toBeNull();
    expect(backend.putAlarm).toHaveBeenCalledOnce();
  });
});
