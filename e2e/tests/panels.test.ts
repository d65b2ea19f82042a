// The panels as a pilot uses them, against the demo backend: fly out, trade, fly home, read the
// news. Time moves through the backend's control interface, never by waiting for a flight.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { demoAccount, startBackend, type Backend } from '../harness/backend.js';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { until } from '../harness/processes.js';

interface Snapshot {
  now: number;
  state: { gold: number; ship: { cargoUsed: number }; flight: unknown; location: { type: string } };
  inventory: Record<string, number>;
  unread: number;
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ESCAPE = '\uE00C';
const NEBULA_SILK = 104;
const REFINED_ICE = 101;

let desktop: Desktop;
let backend: Backend;
let companion: Companion;

beforeAll(async () => {
  backend = await startBackend();
  await backend.control('POST', 'clock', { frozen: true });
  desktop = await startDesktop();
  companion = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')) });
});

afterAll(async () => {
  await companion?.stop();
  await desktop?.stop();
  await backend?.close();
});

const snapshot = () => backend.control<Snapshot>('GET', 'state');
const advance = (ms: number) => backend.control('POST', 'clock', { advanceMs: ms });

async function element(css: string): Promise<string> {
  const found = (await companion.page.command('POST', '/element', { using: 'css selector', value: css })) as Record<
    string,
    string
  >;
  return found[ELEMENT]!;
}

// Real pointer clicks and key presses through the driver, not synthetic page events.
async function click(css: string): Promise<void> {
  await companion.page.command('POST', `/element/${await element(css)}/click`, {});
}

async function type(css: string, text: string): Promise<void> {
  await companion.page.command('POST', `/element/${await element(css)}/value`, { text });
}

function text(css: string): Promise<string | null> {
  return companion.page.execute('return document.querySelector(arguments[0])?.textContent ?? null', css);
}

function texts(css: string): Promise<string[]> {
  return companion.page.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', css);
}

function property<T>(css: string, name: string): Promise<T | null> {
  return companion.page.execute('return document.querySelector(arguments[0])?.[arguments[1]] ?? null', css, name);
}

const shown = (css: string, what = css) => until(async () => ((await text(css)) === null ? undefined : true), what);
const reads = (css: string, expected: string) =>
  until(async () => ((await text(css)) === expected ? true : undefined), `${css} to read ${expected}`);
const maxOf = (item: string) =>
  `.row-card:has([aria-label="Buy ${item}"]) button[title="Buy the most you can afford / fit"]`;
const enabled = (css: string) =>
  until(async () => ((await property<boolean>(css, 'disabled')) === false ? true : undefined), `${css} enabled`);

describe('a round trip', () => {
  test('signing in shows the pilot at home', async () => {
    await shown('input[type="email"]', 'the login view');
    await type('input[type="email"]', demoAccount.email);
    await type('input[placeholder="Companion Code"]', demoAccount.code);
    await click('button[type="submit"]');
    await reads('.bar-stat .label', 'Idle · Port Meridian');
  });

  test('the fly panel takes the focus and Escape closes it', async () => {
    await click('button[title="Fly"]');
    await shown('.tier-row', 'the destination list');
    expect(await companion.page.execute('return document.activeElement?.className')).toBe('expand');
    const active = (await companion.page.command('GET', '/element/active')) as Record<string, string>;
    await companion.page.command('POST', `/element/${active[ELEMENT]}/value`, { text: ESCAPE });
    await until(async () => ((await text('.expand')) === null ? true : undefined), 'the panel to close');
  });

  test('flies to Kepler Relay at tier 2 and counts down', async () => {
    await click('button[title="Fly"]');
    await shown('.tier-row', 'the destination list');
    expect(await texts('.tier-row .chip')).toEqual(['T1', 'T2', '🔒T3', '🔒T4']);
    expect(await property('.tier-row .chip:nth-of-type(3)', 'title')).toBe('Requires Slipstream Coil');
    expect(await property('button[aria-label="Fly to Oort Lantern"]', 'title')).toBe('Not enough gold');
    await click('.tier-row .chip:nth-of-type(2)');
    await until(
      async () => ((await texts('.row-card .muted'))[0] === '4m 00s · 120 gold' ? true : undefined),
      'tier 2 times',
    );
    // The page counts down on its own clock: line the stopped game clock up with it first.
    await backend.control('POST', 'clock', { setMs: Date.now() });
    await click('button[aria-label="Fly to Kepler Relay"]');

    await reads('.travel-label', 'In transit to Kepler Relay');
    const first = (await text('.travel-clock'))!;
    expect(first).toMatch(/^[34]m \d\ds$/);
    await until(async () => {
      const now = await text('.travel-clock');
      return now !== null && now !== first ? true : undefined;
    }, 'the countdown to move');
  });

  test('arriving opens the station shop by itself', async () => {
    await advance(241_000);
    await reads('.shop-head .row-title', 'Kepler Relay Depot');
    expect(await property('button[title="Station shop"]', 'className')).toBe('bar-btn on');
    expect(await text('.cargo-tag')).toBe('📦 8/40');
    expect(await text('.shop-head button')).toBeNull();
  });

  test('"Max" buys what gold, stock and cargo allow', async () => {
    const before = await snapshot();
    // Nebula Silk costs 110 with 25 in stock and 32 units free: gold is what bounds it.
    const limit = Math.min(Math.floor(before.state.gold / 110), 25, 32);
    await click(maxOf('Nebula Silk'));
    await until(
      async () => ((await property('[aria-label="Quantity of Nebula Silk"]', 'value')) === String(limit) ? true : undefined),
      'the quantity to reach the limit',
    );
    await click('button[aria-label="Buy Nebula Silk"]');
    await reads('.cargo-tag', `📦 ${8 + limit}/40`);
    const after = await snapshot();
    expect(after.inventory[NEBULA_SILK]).toBe(2 + limit);
    expect(after.state.gold).toBe(before.state.gold - limit * 110);

    // The cargo now bounds the cheap ice.
    await click(maxOf('Refined Ice'));
    await until(
      async () =>
        (await property('[aria-label="Quantity of Refined Ice"]', 'value')) === String(32 - limit) ? true : undefined,
      'the ice quantity to reach the free cargo',
    );
  });

  test('sells one unit', async () => {
    const before = await snapshot();
    await enabled('button[aria-label="Sell Refined Ice"]');
    await click('button[aria-label="Sell Refined Ice"]');
    await until(async () => ((await snapshot()).inventory[REFINED_ICE] === 5 ? true : undefined), 'the sale');
    expect((await snapshot()).state.gold).toBe(before.state.gold + 15);
  });

  test('returns home', async () => {
    await click('button[title="Fly"]');
    await click('.dock-card button');
    await reads('.travel-label', 'Returning to home station');
    await advance(241_000);
    await shown('.tier-row', 'the destination list');
    await reads('.bar-stat .label', 'Idle · Port Meridian');
    expect((await snapshot()).state.location.type).toBe('home');
  });

  test('a refused departure shows the server’s message', async () => {
    const { now } = await snapshot();
    await backend.control('POST', 'player', { cooldowns: { gas: now + 300_000 } });
    await enabled('button[aria-label="Fly to Kepler Relay"]');
    await click('button[aria-label="Fly to Kepler Relay"]');
    await reads('.expand .banner.err', 'Refuelling: the gas cooldown is still running');
    expect((await snapshot()).state.flight).toBeNull();
  });

  test('events show formatted and safe; "Mark all read" takes the badge away', async () => {
    await backend.control('POST', 'events', {
      description: 'Probe <b>bold</b> <a href="https://starvane.example/x" onclick="window.__hit=1">link</a><img src="x" onerror="window.__hit=2"><script>window.__hit=3</script>',
    });
    await until(async () => ((await text('button[title="Events"] .badge')) !== null ? true : undefined), 'the badge');
    await click('button[title="Events"]');
    await shown('.event-row', 'the events');
    const probe = await companion.page.execute<string>(
      `return [...document.querySelectorAll('.event-desc')].map((e) => e.innerHTML).find((h) => h.startsWith('Probe'))`,
    );
    expect(probe).toBe(
      'Probe <b>bold</b> <a href="https://starvane.example/x" target="_blank" rel="noopener noreferrer">link</a>',
    );
    expect(await companion.page.execute('return window.__hit ?? null')).toBeNull();
    expect(await companion.page.execute('return document.querySelectorAll(".event-desc [onclick], .event-desc img").length')).toBe(0);

    await click('.expand .shop-head button');
    await until(async () => ((await text('button[title="Events"] .badge')) === null ? true : undefined), 'the badge to go');
    await until(async () => ((await texts('.event-row.unread')).length === 0 ? true : undefined), 'the rows to read');
    expect((await snapshot()).unread).toBe(0);
    expect(await property('.expand .shop-head button', 'disabled')).toBe(true);
  });
});
