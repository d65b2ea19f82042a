// Alarms as a player meets them: one set on a cooldown from the alarms panel rings while the window
// is hidden, the window comes forward with the ringer bar on top, the desktop notice goes out, and
// snooze and dismiss reach the backend.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { type Backend, demoAccount, startBackend } from '../harness/backend.js';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startNotificationDaemon, type NotificationDaemon } from '../harness/fakes.js';
import { until } from '../harness/processes.js';

interface StoredAlarm {
  id: number;
  key: string;
  label: string;
  fireAt: number;
  endsAtMs: number;
  leadMinutes: number;
  mode: string;
  createdAt: number;
}

let desktop: Desktop;
let daemon: NotificationDaemon;
let backend: Backend;
let companion: Companion;

beforeAll(async () => {
  desktop = await startDesktop();
  daemon = await startNotificationDaemon(desktop);
  backend = await startBackend();
  companion = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')) });
});

afterAll(async () => {
  await companion?.stop();
  await backend?.close();
  await daemon?.stop();
  await desktop?.stop();
});

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Clicks and typing go through WebDriver, as a pointer and a keyboard would.
async function element(css: string): Promise<string> {
  const found = await companion.page.command('POST', '/element', { using: 'css selector', value: css });
  return (found as Record<string, string>)[ELEMENT] as string;
}

const click = async (css: string) => companion.page.command('POST', `/element/${await element(css)}/click`, {});
const type = async (css: string, text: string) =>
  companion.page.command('POST', `/element/${await element(css)}/value`, { text });
const textOf = (css: string) =>
  companion.page.execute<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', css);
const lastTextOf = (css: string) =>
  companion.page.execute<string | null>('return [...document.querySelectorAll(arguments[0])].at(-1)?.textContent ?? null', css);
const windowFlag = async (query: string) => (await companion.invoke(`plugin:window|${query}`, { label: 'main' })).value;
const storedAlarms = async () => (await backend.control<{ alarms: StoredAlarm[] }>('GET', 'state')).alarms;

describe('an alarm on the gas cooldown', () => {
  test('the player signs in, the live channel comes up, and the alarms panel shows the cooldown', async () => {
    // Far enough ahead to arm one minute before it with room to spare, near enough to ring soon.
    await backend.control('POST', 'player', { cooldowns: { gas: Date.now() + 60_000 + 25_000 } });
    await type('input[type="email"]', demoAccount.email);
    await type('input[placeholder="Companion Code"]', demoAccount.code);
    await click('button[type="submit"]');
    await until(async () => (await textOf('.bar-gold')) ?? undefined, 'the bar after signing in');
    // The page opens the live channel's WebSocket itself, from its own origin.
    const dot = () => companion.page.execute<string | null>('return document.querySelector(".bar > .dot")?.title ?? null');
    await until(async () => (await dot()) === 'Live', 'the live dot');

    await click('[title="Alarms & cooldowns"]');
    await until(async () => (await textOf('.row-card .row-title')) === 'Gas Cooldown', 'the gas cooldown row');
    expect(await textOf('.row-card .row-main .small')).toMatch(/^ready in 1m \d\ds$/);
  });

  test('arming one minute before stores it on the backend and lists it', async () => {
    const { state } = await backend.control<{ state: { cooldowns: { gas: number } } }>('GET', 'state');
    await click('.alarm-set button');
    await click('.alarm-set-opt:nth-child(2)');
    await until(async () => (await textOf('.alarm-set-msg')) === 'Alarm set', 'the outcome message');

    const [stored] = await storedAlarms();
    expect(stored).toMatchObject({
      key: 'gas',
      label: 'Gas Cooldown',
      fireAt: state.cooldowns.gas - 60_000,
      endsAtMs: state.cooldowns.gas,
      leadMinutes: 1,
      mode: 'native',
    });
    await until(async () => (await lastTextOf('.row-card .row-main .small'))?.endsWith(' · 1m before'), 'the listed alarm');
  });

  test('it rings with the window hidden: the window comes forward under the ringer bar, and a notice goes out', async () => {
    await companion.invoke('plugin:window|hide', { label: 'main' });
    await until(async () => (await windowFlag('is_visible')) === false, 'the window to hide');

    await until(async () => (await textOf('.alarm-ring-label')) === 'Gas Cooldown', 'the ringer bar', 45_000);
    await until(async () => (await windowFlag('is_visible')) === true, 'the window to come back');
    expect(await windowFlag('is_focused')).toBe(true);
    expect(await windowFlag('is_always_on_top')).toBe(true);
    expect(await companion.page.execute('return document.querySelector(".shell").firstElementChild.className')).toBe('alarm-ringer');
    const notice = await until(() => daemon.received().find((n) => n.summary === 'Starvane timer'), 'the alarm notice');
    expect(notice.body).toBe('Gas Cooldown');
  }, 90_000);

  test('snooze stores the alarm five minutes ahead and takes the ringer bar away', async () => {
    const [ringing] = await storedAlarms();
    const before = Date.now();
    await click('.alarm-snooze');
    await until(async () => (await textOf('.alarm-ringer')) === null, 'the ringer bar to go');
    const after = Date.now();

    const [snoozed] = await until(async () => {
      const alarms = await storedAlarms();
      return alarms[0]?.fireAt !== ringing?.fireAt ? alarms : undefined;
    }, 'the snoozed record');
    expect(snoozed?.fireAt).toBeGreaterThanOrEqual(before + 300_000);
    expect(snoozed?.fireAt).toBeLessThanOrEqual(after + 300_000);
    expect(snoozed).toEqual({ ...ringing, fireAt: snoozed?.fireAt, endsAtMs: snoozed?.fireAt });
  });

  test('brought due again, it rings again, and dismiss deletes it', async () => {
    const [snoozed] = await storedAlarms();
    const login = await fetch(`${backend.url}/desktop/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(demoAccount),
    });
    const { token } = (await login.json()) as { token: string };
    await companion.invoke('plugin:window|hide', { label: 'main' });
    await until(async () => (await windowFlag('is_visible')) === false, 'the window to hide');

    // The snooze forgot the id, so the record comes back at the next poll with whatever it holds.
    const put = await fetch(`${backend.url}/desktop/alarms`, {
      method: 'PUT',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ ...snoozed, fireAt: Date.now() }),
    });
    expect(put.status).toBe(200);

    await until(async () => (await textOf('.alarm-ring-label')) === 'Gas Cooldown', 'the ringer bar', 30_000);
    await until(async () => (await windowFlag('is_visible')) === true, 'the window to come back');
    await click('.alarm-dismiss');
    await until(async () => (await storedAlarms()).length === 0, 'the alarm to be deleted');
    expect(await textOf('.alarm-ringer')).toBeNull();
  }, 60_000);
});
