// Being signed in, as a pilot lives it against the demo backend: signing in, the bar and the tray
// summary that the refresh loop keeps, a session the backend ends, the "Docked" notice at a
// flight's end; and what it all looks like floating over a desktop.
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { backendPort, demoAccount, startBackend, type Backend } from '../harness/backend.js';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startNotificationDaemon, startTrayHost, type NotificationDaemon, type TrayHost } from '../harness/fakes.js';
import { until } from '../harness/processes.js';
import { near, pixel, screenshot, settledScreenshot, shellOver, showBackdrop, type Backdrop } from '../harness/screen.js';
import { pageUi, signIn, type PageUi } from '../harness/session.js';
import { startWireTap, type WireTap } from '../harness/wiretap.js';
import { readTooltip } from '../fakes/tray-client.mjs';

const artifacts = join(import.meta.dirname, '../artifacts');

let backend: Backend;
let tap: WireTap;
let desktop: Desktop;
let backdrop: Backdrop;
let tray: TrayHost;
let daemon: NotificationDaemon;
let companion: Companion;
let ui: PageUi;

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  backend = await startBackend(0);
  tap = await startWireTap(backendPort, backend.port);
  // Gold income and news wait for the test to move the clock.
  await backend.control('POST', 'clock', { frozen: true, setMs: Date.now() });
  desktop = await startDesktop();
  await desktop.compositor();
  backdrop = await showBackdrop(desktop);
  tray = await startTrayHost(desktop);
  daemon = await startNotificationDaemon(desktop);
  companion = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')) });
  ui = pageUi(companion.page);
});

afterAll(async () => {
  await companion?.stop();
  await daemon?.stop();
  await tray?.stop();
  await backdrop?.stop();
  await desktop?.stop();
  await tap?.close();
  await backend?.close();
});

const tooltip = async () => {
  const item = await tray.item();
  return readTooltip(desktop.env, item.service, item.path) as Promise<string>;
};
const tooltipReads = (expected: string) =>
  until(async () => ((await tooltip()) === expected ? true : undefined), `the tooltip to read ${expected}`);
const dotTone = () => ui.property<string>('.bar-stat .dot', 'className');

// A second device of the same pilot, to change what the companion's own session cannot see coming.
async function otherDevice(path: string): Promise<void> {
  const login = await fetch(`${backend.url}/desktop/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(demoAccount),
  });
  const { token } = (await login.json()) as { token: string };
  const reply = await fetch(`${backend.url}${path}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: '{}',
  });
  expect(reply.status).toBe(200);
}

describe('signed in', () => {
  test('the e-mail and code typed with blanks around them go out without, and the bar shows the pilot', async () => {
    await signIn(companion.page, `  ${demoAccount.email}  `, `  ${demoAccount.code}  `);
    const logins = tap.sent().match(/\{"email":[^}]*\}/g);
    expect(logins).toEqual([`{"email":"${demoAccount.email}","code":"${demoAccount.code}"}`]);

    await ui.reads('.bar-stat .label', 'Idle · Port Meridian');
    expect(await ui.text('.bar-gold')).toBe('2,450g ▾');
    expect(await dotTone()).toBe('dot s-ok');

    await backend.control('POST', 'player', { gold: 1234567 });
    await ui.reads('.bar-gold', '1,234,567g ▾');
  });

  test('the tray tooltip sums up the pilot, the events counted in the right number', async () => {
    // The two unread events of a new pilot come in over the live channel.
    await tooltipReads('Kestrel · 1,234,567g · Idle · 2 events');

    await backend.control('POST', 'player', { status: 'Cryo Detention', gold: 950 });
    await tooltipReads('Kestrel · 950g · Cryo Detention · 2 events');
    expect(await dotTone()).toBe('dot s-cyan');

    await otherDevice('/desktop/events/mark-read');
    await backend.control('POST', 'events', { description: 'A single piece of news' });
    await tooltipReads('Kestrel · 950g · Cryo Detention · 1 event');
    expect(await ui.text('button[title="Events"] .badge')).toBe('1');

    await otherDevice('/desktop/events/mark-read');
    await backend.control('POST', 'player', { status: null, gold: 2450 });
    await tooltipReads('Kestrel · 2,450g · Idle');
    expect(await ui.text('button[title="Events"] .badge')).toBeNull();
  });

  test('a token the backend no longer honours brings the login view back at the next refresh', async () => {
    const before = await tooltip();
    await backend.control('POST', 'revoke', {});
    await ui.shown('input[type="email"]', 'the login view');
    expect(await ui.text('.bar-gold')).toBeNull();
    expect(await ui.property('input[type="email"]', 'value')).toBe('');
    expect(await ui.property('input[placeholder="Companion Code"]', 'value')).toBe('');
    expect(await companion.invoke('plugin:secret|get', { key: 'deviceToken' })).toEqual({ value: null });
    // With no state held the tray keeps its last summary.
    expect(await tooltip()).toBe(before);
  });

  test('the end of a flight raises "Docked" and opens the station shop at a destination', async () => {
    await signIn(companion.page);
    await ui.reads('.bar-stat .label', 'Idle · Port Meridian');
    // The bar counts down on the page's own clock: line the stopped game clock up with it first.
    await backend.control('POST', 'clock', { setMs: Date.now() });
    await backend.control('POST', 'player', { flight: { destinationId: 3, arriveInMs: 60_000 } });
    await until(async () => (await ui.text('.bar-stat .label'))?.endsWith(' → Kepler Relay'), 'the flight on the bar');
    expect(await dotTone()).toBe('dot s-blue');
    await tooltipReads('Kestrel · 2,450g · Traveling');
    expect(daemon.received().filter((n) => n.summary === 'Docked')).toEqual([]);

    await backend.control('POST', 'clock', { advanceMs: 61_000 });
    const notice = await until(() => daemon.received().find((n) => n.summary === 'Docked'), 'the "Docked" notice');
    expect(notice).toMatchObject({ app_name: 'com.starvane.companion', body: 'Arrived at Kepler Relay.' });
    await ui.reads('.shop-head .row-title', 'Kepler Relay Depot');
    expect(await ui.property('button[title="Station shop"]', 'className')).toBe('bar-btn on');
    await ui.reads('.bar-stat .label', 'Docked · Kepler Relay');
  });
});

// The view paints only the shell; everything around it, the rounded corners included, is desktop.
describe('over a desktop', () => {
  const shot = (name: string) => join(artifacts, `session-${name}.png`);
  // The shell's height, once the window has taken it on.
  async function fittedHeight(): Promise<number> {
    const height = Math.ceil(
      await companion.page.execute<number>('return document.querySelector(".shell").getBoundingClientRect().height'),
    );
    await until(async () => (await companion.page.execute<number>('return window.innerHeight')) === height, 'the window to fit');
    return height;
  }

  async function take(name: string) {
    const file = shot(name);
    // The pointer rests on the bar's padding, so that the last click leaves no hover behind.
    await ui.pointerTo(2, 20);
    const box = await settledScreenshot(desktop, companion.page, file, backdrop.file);
    expect(box, `something painted in ${name}`).toBeDefined();
    return { file, box: box! };
  }

  test('the bar alone is a 400 × 42 translucent strip with rounded corners', async () => {
    await ui.click('button[title="Station shop"]');
    await ui.gone('.expand');
    const { file, box } = await take('bar');
    expect([box.width, box.height]).toEqual([400, 42]);
    for (const [x, y] of [
      [box.x, box.y],
      [box.x + box.width - 1, box.y + box.height - 1],
    ] as const) {
      expect(pixel(file, x, y), 'a corner shows the desktop').toEqual(pixel(backdrop.file, x, y));
    }
    // Inside the border, left of the grip: nothing but the shell over the desktop.
    const [x, y] = [box.x + 3, box.y + 20];
    const [actual, expected] = [pixel(file, x, y), shellOver(pixel(backdrop.file, x, y))];
    expect(near(actual, expected, 3), `${actual} where the shell over the desktop is ${expected}`).toBe(true);
  });

  // Software painting drew a changed region's translucent background over what was there instead
  // of in its place, so every hover left a darker, nearly opaque box behind.
  test('a hover that comes and goes leaves the strip as translucent as before', async () => {
    const fly = await ui.box('button[title="Fly"]');
    await ui.pointerTo(Math.round(fly.x + fly.width / 2), Math.round(fly.y + fly.height / 2));
    await until(() => ui.hovered('button[title="Fly"]'), 'the hover');
    await screenshot(desktop, companion.page, shot('hovered'));
    const { file, box } = await take('after-hover');
    // A corner of the button, inside its rounded box but on the shell's own background.
    const [x, y] = [box.x + Math.round(fly.x) + 2, box.y + Math.round(fly.y) + 2];
    const [actual, expected] = [pixel(file, x, y), shellOver(pixel(backdrop.file, x, y))];
    expect(near(actual, expected, 3), `${actual} where the shell over the desktop is ${expected}`).toBe(true);
  });

  test('with the status panel open the strip grows below the bar', async () => {
    await ui.click('button[title="Pilot & ship status"]');
    await ui.shown('.status-pill');
    const height = await fittedHeight();
    const { box } = await take('status-panel');
    expect([box.width, box.height]).toEqual([400, height]);
    expect(box.height).toBeGreaterThan(42);
    expect(box.height).toBeLessThanOrEqual(42 + 340);
  });

  test('signed out through the menu, the login view floats the same way', async () => {
    await ui.click('button[title="More"]');
    await ui.click('.dash-foot button:last-child');
    await ui.shown('.login-form', 'the login view');
    const height = await fittedHeight();
    const { file, box } = await take('login');
    expect([box.width, box.height]).toEqual([400, height]);
    expect(pixel(file, box.x, box.y)).toEqual(pixel(backdrop.file, box.x, box.y));
  });
});
