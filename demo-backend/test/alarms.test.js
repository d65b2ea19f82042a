import { afterAll, beforeAll, expect, it } from 'vitest';
import { startDemo } from './harness.js';

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
beforeAll(async () => {
  demo = await startDemo();
});
afterAll(async () => {
  await demo.close();
});

const gas = {
  id: 70202729,
  key: 'gas',
  label: 'Gas cooldown',
  fireAt: 1700000000000,
  endsAtMs: 1700000000000,
  leadMinutes: 0,
  mode: 'native',
  createdAt: 1699999000000,
  snoozedBy: { note: 'kept as sent' },
};
const flight = { ...gas, id: 91479140, key: 'flight-1700000300000', label: 'Arrival', fireAt: 1700000240000 };

it('stores alarms whole, replaces by id in place, and deletes by id', async () => {
  expect((await demo.api('PUT', '/desktop/alarms', gas)).body).toEqual(gas);
  await demo.api('PUT', '/desktop/alarms', flight);
  const snoozed = { ...gas, fireAt: gas.fireAt + 300_000, endsAtMs: gas.fireAt + 300_000 };
  expect((await demo.api('PUT', '/desktop/alarms', snoozed)).status).toBe(200);
  expect((await demo.api('GET', '/desktop/alarms')).body).toEqual([snoozed, flight]);

  const removed = await demo.api('DELETE', `/desktop/alarms/${gas.id}`);
  expect(removed.status).toBe(200);
  expect(removed.body).toEqual(snoozed);
  expect((await demo.api('GET', '/desktop/alarms')).body).toEqual([flight]);
  expect((await demo.api('DELETE', `/desktop/alarms/${gas.id}`)).status).toBe(404);
});

it.each([
  { name: 'an id beyond the range', alarm: { ...gas, id: 2_000_000_000 } },
  { name: 'a fractional id', alarm: { ...gas, id: 1.5 } },
  { name: 'a missing key', alarm: { ...gas, key: undefined } },
  { name: 'a text instant', alarm: { ...gas, fireAt: '1700000000000' } },
  { name: 'a list', alarm: [gas] },
])('refuses $name with 422 and stores nothing', async ({ alarm }) => {
  const before = (await demo.api('GET', '/desktop/alarms')).body;
  const answer = await demo.api('PUT', '/desktop/alarms', alarm);
  expect(answer.status).toBe(422);
  expect(Array.isArray(answer.body.message)).toBe(true);
  expect((await demo.api('GET', '/desktop/alarms')).body).toEqual(before);
});
