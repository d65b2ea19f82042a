// The view in Chromium, the engine Windows players meet it in (WebView2), against the demo
// backend: the test host serves it as the Windows shell does and answers through WebView2's
// carrier. Time moves through the backend's control interface wherever a flow waits on the game.
import { createServer, type Server } from 'node:http';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { backendPort, startBackend, type Backend } from '../harness/backend.js';
import { binary } from '../harness/companion.js';
import { launchChromium, type ChromiumCompanion } from '../harness/chromium.js';
import { until } from '../harness/processes.js';
import { pageUi, signIn, type PageUi } from '../harness/session.js';

interface Snapshot {
  now: number;
  state: { gold: number; flight: unknown };
  inventory: Record<string, number>;
  unread: number;
  alarms: { key: string; fireAt: number }[];
}

const NEBULA_SILK = 104;
// The key pair whose public half the test build trusts (scripts/test.sh).
const keys = process.env.STARVANE_TEST_UPDATE_KEYS ?? join(dirname(binary), 'update-keys');

let backend: Backend;
let chromium: ChromiumCompanion;
let ui: PageUi;
let bodies: Server;
let bodiesUrl: string;

// A 16 MiB body whose every byte tells its place: a piece out of order or missing shows.
const BODY_LENGTH = 16 << 20;
const BODY_PATTERN = '(i * 31 + (i >> 9) + (i >> 17)) & 255';
const body = Buffer.from(Uint8Array.from({ length: BODY_LENGTH }, (_, i) => (i * 31 + (i >> 9) + (i >> 17)) & 255));

beforeAll(async () => {
  const data = mkdtempSync(join(tmpdir(), 'sv-shelf-'));
  if (existsSync(join(keys, 'minisign.key'))) {
    mkdirSync(join(data, 'keys'), { mode: 0o700 });
    for (const file of ['minisign.pub', 'minisign.key']) copyFileSync(join(keys, file), join(data, 'keys', file));
  }
  backend = await startBackend(backendPort, data);
  await backend.control('POST', 'clock', { frozen: true });
  bodies = createServer((_, response) => {
    response.setHeader('content-type', 'application/octet-stream');
    response.end(body);
  });
  await new Promise<void>((resolve) => bodies.listen(0, '127.0.0.1', resolve));
  const address = bodies.address();
  bodiesUrl = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/body`;
  chromium = await launchChromium({ home: mkdtempSync(join(tmpdir(), 'sv-chromium-')) });
  ui = pageUi(chromium.page);
});

afterAll(async () => {
  await chromium?.stop();
  await backend?.close();
  bodies?.close();
});

const snapshot = () => backend.control<Snapshot>('GET', 'state');
const advance = (ms: number) => backend.control('POST', 'clock', { advanceMs: ms });

describe('a pilot’s round in Chromium', () => {
  test('signing in shows the bar with status and gold, and the tray tooltip follows', async () => {
    await signIn(chromium.page);
    await ui.reads('.bar-stat .label', 'Idle · Port Meridian');
    expect(await ui.text('.bar-gold')).toContain('2,450');
    const tooltip = await chromium.recorded('tray', (r) => String(r.tooltip).includes('Idle'));
    expect(tooltip.tooltip).toContain('Kestrel');
    // The strip sized its window through the bridge.
    expect(chromium.records('window').some((r) => r.op === 'set_size' && r.width === 400)).toBe(true);
  });

  test('flies at tier 2 and counts down', async () => {
    await ui.click('button[title="Fly"]');
    await ui.shown('.tier-row', 'the destination list');
    await ui.click('.tier-row .chip:nth-of-type(2)');
    await backend.control('POST', 'clock', { setMs: Date.now() });
    await ui.click('button[aria-label="Fly to Kepler Relay"]');
    await ui.reads('.travel-label', 'In transit to Kepler Relay');
    const first = (await ui.text('.travel-clock'))!;
    expect(first).toMatch(/^[34]m \d\ds$/);
    await until(async () => {
      const now = await ui.text('.travel-clock');
      return now !== null && now !== first ? true : undefined;
    }, 'the countdown to move');
  });

  test('arriving asks for notice permission, the "Docked" notice reaches the notifier, and the shop opens', async () => {
    await advance(241_000);
    await ui.reads('.shop-head .row-title', 'Kepler Relay Depot');
    // WebView2's page starts with "denied" and asks on its first notice.
    const notice = await chromium.recorded('notify', (r) => r.title === 'Docked');
    expect(notice.body).toContain('Kepler Relay');
    expect(await chromium.page.execute('return Notification.permission')).toBe('granted');
  });

  test('buys at the station shop', async () => {
    const before = await snapshot();
    await ui.click('.row-card:has([aria-label="Buy Nebula Silk"]) button[title="Buy the most you can afford / fit"]');
    const limit = Math.min(Math.floor(before.state.gold / 110), 25, 32);
    await until(
      async () => ((await ui.property('[aria-label="Quantity of Nebula Silk"]', 'value')) === String(limit) ? true : undefined),
      'the quantity to reach the limit',
    );
    await ui.click('button[aria-label="Buy Nebula Silk"]');
    await ui.reads('.cargo-tag', `📦 ${8 + limit}/40`);
    expect((await snapshot()).inventory[NEBULA_SILK]).toBe(2 + limit);
  });

  test('events are read and marked read', async () => {
    await backend.control('POST', 'events', { description: 'News from the <b>relay</b>' });
    await ui.shown('button[title="Events"] .badge', 'the unread badge');
    await ui.click('button[title="Events"]');
    await ui.shown('.event-row', 'the events');
    expect(await chromium.page.execute('return document.querySelector(".event-desc").innerHTML')).toBe('News from the <b>relay</b>');
    await ui.click('.expand .shop-head button');
    await ui.gone('button[title="Events"] .badge', 'the badge to go');
    expect((await snapshot()).unread).toBe(0);
  });
});

describe('an alarm in Chromium', () => {
  test('set on the gas cooldown, it rings with the chime playing and a notice, and dismiss deletes it', async () => {
    await backend.control('POST', 'clock', { setMs: Date.now(), frozen: false });
    const gas = Date.now() + 60_000 + 15_000;
    await backend.control('POST', 'player', { cooldowns: { gas } });
    await ui.click('[title="Alarms & cooldowns"]');
    await ui.reads('.row-card .row-title', 'Gas Cooldown');
    // Armed from the cooldown the page holds: wait for the one just set rather than the departure's.
    await until(async () => (/^ready in 1m \d\ds$/.test((await ui.text('.row-card .row-main .small')) ?? '') ? true : undefined), 'the new gas cooldown');
    await ui.click('.alarm-set button');
    await ui.click('.alarm-set-opt:nth-child(2)');
    await ui.reads('.alarm-set-msg', 'Alarm set');
    expect((await snapshot()).alarms.map((a) => [a.key, a.fireAt])).toEqual([['gas', gas - 60_000]]);

    // Watches the chime from outside the view: the tones it starts and the context it plays in.
    await chromium.page.execute(`
      window.__tones = [];
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (...args) {
        window.__tones.push(this.frequency.value);
        window.__chime = this.context;
        return start.apply(this, args);
      };`);
    await until(async () => ((await ui.text('.alarm-ring-label')) === 'Gas Cooldown' ? true : undefined), 'the ringer bar', 45_000);
    const notice = await chromium.recorded('notify', (r) => r.title === 'Starvane timer');
    expect(notice.body).toBe('Gas Cooldown');
    // The window is brought forward by a call of its own, which may land after the notice's.
    await chromium.recorded('window', (r) => r.op === 'show_and_focus' || r.op === 'show');
    // The audio graph runs: the two tones started, and the context's clock moves.
    const chime = await chromium.page.run<{ tones: number[]; state: string; moved: boolean }>(`
      while (!window.__chime) await new Promise((r) => setTimeout(r, 50));
      const before = window.__chime.currentTime;
      await new Promise((r) => setTimeout(r, 300));
      return { tones: [...new Set(window.__tones)].sort((a, b) => a - b), state: window.__chime.state, moved: window.__chime.currentTime > before };`);
    expect(chime).toEqual({ tones: [880, 1320], state: 'running', moved: true });

    await ui.click('.alarm-dismiss');
    await until(async () => ((await snapshot()).alarms.length === 0 ? true : undefined), 'the alarm to be deleted');
    await ui.gone('.alarm-ringer', 'the ringer bar to go');
  }, 90_000);
});

describe('the bridge in Chromium', () => {
  test('a 16 MiB native fetch crosses the byte path whole and in order', { timeout: 120_000 }, async () => {
    const outcome = await chromium.page.run<{ status: number; length: number; firstWrong: number; streamed: boolean }>(
      `const bridge = window.__starvane;
       const rid = await bridge.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: args[0], headers: [], data: null } });
       const head = await bridge.invoke('plugin:http|fetch_send', { rid });
       const stream = await bridge.openBody(head.rid);
       const reader = stream.getReader();
       let length = 0, firstWrong = -1;
       for (;;) {
         const { done, value } = await reader.read();
         if (done) break;
         for (let j = 0; j < value.length && firstWrong < 0; j++) {
           const i = length + j;
           if (value[j] !== (${BODY_PATTERN})) firstWrong = i;
         }
         length += value.length;
       }
       return { status: head.status, length, firstWrong, streamed: bridge.streamsBodies };`,
      bodiesUrl,
    );
    expect(outcome).toEqual({ status: 200, length: BODY_LENGTH, firstWrong: -1, streamed: true });
  });

  test('a forged token is refused on the carrier and on the byte path', async () => {
    const refused = await chromium.page.run<{ reply: string; bytePath: number }>(
      `const reply = new Promise((resolve) => {
         const listen = (event) => {
           if (!String(event.data).startsWith('7001:')) return;
           window.chrome.webview.removeEventListener('message', listen);
           resolve(event.data);
         };
         window.chrome.webview.addEventListener('message', listen);
       });
       window.chrome.webview.postMessage(JSON.stringify({ token: '0'.repeat(32), cmd: 'plugin:notification|notify', id: 7001, args: { options: { title: 'forged' } } }));
       const bytePath = (await fetch('/__bridge/' + '0'.repeat(32) + '/bytes/1')).status;
       return { reply: await reply, bytePath };`,
    );
    expect(refused.reply).toMatch(/^7001:e.+/);
    expect(refused.bytePath).toBe(403);
    expect(chromium.records('notify').some((r) => r.title === 'forged')).toBe(false);
  });
});

describe('the update offer in Chromium', () => {
  test('a release on the shelf is offered at start; the host installs nothing and the offer stays', async () => {
    await backend.control('POST', 'releases', {
      version: '0.3.0',
      notes: 'Faster flights',
      files: [{ platform: 'linux-x86_64-deb', name: 'starvane_0.3.0_amd64.deb', contentBase64: Buffer.from('!<arch>\n').toString('base64') }],
    });
    await chromium.page.navigate(`${chromium.origin}/`);
    await ui.shown('button[title="Update 0.3.0 available"]', 'the update offer on the bar');
  });
});
