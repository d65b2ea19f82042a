import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { PlayerState } from '../client/records';
import { pilot } from '../test/panelHarness';
import { fillPercent, gaugeText } from './StatBar';
import { StatusPanel, pillDetail } from './StatusPanel';
import { WalletPanel } from './WalletPanel';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('a gauge', () => {
  test.each([
    // cur, max, per minute, text, fill
    [120, 200, 10, '120/200 · 8m 00s', 60],
    [250, 200, 10, '250/200', 100],
    [200, 200, 0, '200/200', 100],
    [50, 100, 0, '50/100', 50],
    [-5, 100, 2, '-5/100 · 53m 00s', 0],
    [50, 0, 5, '50/0', 0],
    [50, null, 5, '50/—', 0],
    [null, 100, 5, '—/100', 0],
  ])('%s of %s at %s a minute reads %j and fills %d %', (cur, max, perMin, text, fill) => {
    expect(gaugeText({ cur, max, perMin })).toBe(text);
    expect(fillPercent(cur, max)).toBe(fill);
  });
});

describe('the status pill', () => {
  const flight = (direction: string, destinationName: string | null) => ({
    arriveAt: '2030-01-01T00:00:00Z',
    direction,
    destinationName,
  });
  test.each<[Partial<PlayerState>, number | null, string]>([
    [{ location: { type: 'home', name: 'Meridian' } }, null, ' · Meridian'],
    [{ location: { type: 'home', name: null } }, null, ' · '],
    [{ flight: flight('return', 'Kepler') }, 125, ' · returning · 2m 05s'],
    [{ flight: flight('outbound', 'Kepler') }, 0, ' · to Kepler · 0s'],
    [{ flight: flight('outbound', null) }, 9, ' · to Station · 9s'],
    [{ flight: flight('outbound', 'K'), location: { type: 'space', name: 'Space' } }, null, ' · Space'],
  ])('%j with %s seconds left reads %j', (state, arriveIn, detail) => {
    expect(pillDetail(pilot(state), arriveIn)).toBe(detail);
  });

  test.each([
    ['Traveling', 'tone-blue'],
    ['In Repair', 'tone-amber'],
    ['Cryo Detention', 'tone-cyan'],
    ['Idle', 'tone-green'],
    ['', 'tone-green'],
  ])('%j takes %s', (status, tone) => {
    render(<StatusPanel state={pilot({ status })} arriveIn={null} />);
    expect(document.querySelector('.status-pill')?.className).toBe(`status-pill ${tone}`);
  });
});

test('the ship block draws its gauges in order, cargo only with a capacity', () => {
  const stats = { hull: 120, hullMax: 200, hullPerMin: 10, morale: 80, moraleMax: 80, moralePerMin: 1 };
  const labels = () => [...document.querySelectorAll('.bar-label span:first-child')].map((e) => e.textContent);
  const ship = { name: null, cargoMax: 40, cargoUsed: null };
  const view = render(<StatusPanel state={pilot({ stats, ship })} arriveIn={null} />);
  expect(document.querySelector('.ship-name')?.textContent).toBe('Ship');
  expect(labels()).toEqual(['Hull', 'Cargo', 'Concentration', 'Morale']);
  expect(document.querySelectorAll('.bar-label .muted')[1]?.textContent).toBe('0/40');
  view.rerender(<StatusPanel state={pilot({ stats, ship: { cargoMax: null } })} arriveIn={null} />);
  expect(labels()).toEqual(['Hull', 'Concentration', 'Morale']);
  expect((document.querySelector('.bar-fill') as HTMLElement).style.width).toBe('60%');
});

test('cooldown rows count down on the panel’s own clock and go when they run out', () => {
  const now = Date.parse('2030-01-01T00:00:00Z');
  vi.useFakeTimers({ now });
  const rows = () =>
    [...document.querySelectorAll('.cooldowns .curr-row')].map((row) => row.textContent);
  const cooldowns = { booster: now + 65_000, gas: now + 3_000 };
  render(<StatusPanel state={pilot({ cooldowns })} arriveIn={null} />);
  expect(rows()).toEqual(['Gas cooldown3s', 'Booster cooldown1m 05s']);
  act(() => {
    vi.advanceTimersByTime(3000);
  });
  expect(rows()).toEqual(['Booster cooldown1m 02s']);
  act(() => {
    vi.advanceTimersByTime(62_000);
  });
  expect(document.querySelector('.cooldowns')).toBeNull();
});

test.each([
  [{ cooldowns: undefined }],
  [{ cooldowns: { gas: 0, booster: null } }],
  [{ cooldowns: { gas: Date.now() - 1 } }],
])('no running cooldown, no block: %j', (state) => {
  render(<StatusPanel state={pilot(state)} arriveIn={null} />);
  expect(document.querySelector('.cooldowns')).toBeNull();
});

test('the wallet always shows all four currencies, gold in its own colour', () => {
  render(<WalletPanel state={pilot({ gold: 2450, platinum: 0, spice: null })} />);
  const rows = [...document.querySelectorAll('.curr-row')].map((row) => [
    row.firstElementChild?.textContent,
    row.lastElementChild?.textContent,
    row.lastElementChild?.className,
  ]);
  expect(rows).toEqual([
    ['Gold', '2,450', 'v gold'],
    ['Platinum', '0', 'v'],
    ['Spice', '—', 'v'],
    ['Bonds', '—', 'v'],
  ]);
});
