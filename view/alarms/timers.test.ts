import { describe, expect, test } from 'vitest';
import type { PlayerState } from '../client/records';
import { timerEntries } from './timers';

const NOW = Date.parse('2030-01-01T12:00:00Z');

function pilot(overrides: Partial<PlayerState>): PlayerState {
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

describe('timer entries', () => {
  test('gas, booster and flight, in that order, keyed and labelled', () => {
    const arrival = NOW + 90_000;
    const state = pilot({
      cooldowns: { booster: NOW + 60_000, gas: NOW + 30_000 },
      flight: { arriveAt: new Date(arrival).toISOString(), direction: 'outbound', destinationName: 'Kepler Relay' },
    });
    expect(timerEntries(state, NOW)).toEqual([
      { key: 'gas', label: 'Gas Cooldown', endsAtMs: NOW + 30_000 },
      { key: 'booster', label: 'Booster Cooldown', endsAtMs: NOW + 60_000 },
      { key: `flight-${arrival}`, label: 'Arriving Kepler Relay', endsAtMs: arrival },
    ]);
  });

  test.each([
    ['no cooldowns member', {}],
    ['cooldowns null', { cooldowns: null }],
    ['gas 0 and booster null', { cooldowns: { gas: 0, booster: null } }],
    ['gas ended now', { cooldowns: { gas: NOW } }],
    ['an arrival already passed', { flight: { arriveAt: '2030-01-01T11:59:59Z', direction: 'return' } }],
    ['an unreadable arrival', { flight: { arriveAt: 'soon', direction: 'return' } }],
  ])('none for %s', (_, overrides) => {
    expect(timerEntries(pilot(overrides), NOW)).toEqual([]);
  });

  test.each([
    ['return', 'Mars', 'Returning home'],
    ['outbound', null, 'Arriving station'],
    ['outbound', undefined, 'Arriving station'],
  ])('a flight with direction %s and destination %s reads "%s"', (direction, destinationName, label) => {
    const state = pilot({ flight: { arriveAt: '2030-01-01T12:05:00Z', direction, destinationName } });
    expect(timerEntries(state, NOW)[0]?.label).toBe(label);
  });
});
