import { afterEach, describe, expect, test, vi } from 'vitest';
import type { Alarm } from '../client/records';
import { alarmIdFor } from './alarmId';
import { armAlarm } from './arm';

describe('alarmIdFor', () => {
  test.each([
    ['gas', 1700000000000, 70202729],
    // The hash is negative here: −2091479140.
    ['flight-1700000300000', 1700000240000, 91479140],
  ])('%s at %d is %d', (key, fireAt, id) => {
    expect(alarmIdFor(key, fireAt)).toBe(id);
  });

  test.each(['booster', 'flight-1', 'ünïcødé 🚀', ''])('the id of %j lies in 0 to 1,999,999,999', (key) => {
    const id = alarmIdFor(key, 1234567890123);
    expect(Number.isInteger(id) && id >= 0 && id < 2_000_000_000).toBe(true);
  });
});

describe('armAlarm', () => {
  const NOW = 1_700_000_000_000;
  const stored: Alarm[] = [];
  const client = {
    putAlarm: vi.fn(async (alarm: Alarm) => {
      stored.push(alarm);
      return alarm;
    }),
  };
  afterEach(() => {
    stored.length = 0;
  });

  test.each([
    [61, { ok: false, reason: 'passed' }],
    [62, { ok: false, reason: 'passed' }],
    [63, { ok: true, id: alarmIdFor('gas', NOW + 3000) }],
  ])('one minute ahead of a timer ending in %i s gives %j', async (seconds, result) => {
    const timer = { key: 'gas', label: 'Gas Cooldown', endsAtMs: NOW + seconds * 1000 };
    expect(await armAlarm(client, timer, 1, NOW)).toEqual(result);
    expect(stored).toHaveLength(result.ok ? 1 : 0);
  });

  test('stores the whole record, members in order', async () => {
    const timer = { key: 'flight-1700000300000', label: 'Arriving Kepler Relay', endsAtMs: 1700000300000 };
    await armAlarm(client, timer, 1, NOW);
    expect(JSON.stringify(stored[0])).toBe(
      '{"id":91479140,"key":"flight-1700000300000","label":"Arriving Kepler Relay",' +
        '"fireAt":1700000240000,"endsAtMs":1700000300000,"leadMinutes":1,"mode":"native",' +
        `"createdAt":${NOW}}`,
    );
  });

  test('a refused store gives a failure without a reason', async () => {
    const refusing = { putAlarm: async () => Promise.reject(new Error('Request failed (500)')) };
    const timer = { key: 'gas', label: 'Gas Cooldown', endsAtMs: NOW + 600_000 };
    expect(await armAlarm(refusing, timer, 5, NOW)).toEqual({ ok: false });
  });
});
