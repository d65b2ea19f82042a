// A backend that fails in every way it can, met by the real companion: down at start, 500s, a body
// that is not JSON, one of 50 MiB, one that never ends, a session ended midway, and a live channel
// that drops and floods. After each: the banner or screen the frame shows for it, the window
// still answering, the process tree back near its memory, and alarms each rung exactly once.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { processTree, pssKiB } from '../../bench/probe.js';
import { backendPort, demoAccount, startBackend, type Backend } from '../harness/backend.js';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startNotificationDaemon, type NotificationDaemon } from '../harness/fakes.js';
import { until } from '../harness/processes.js';
import { pageUi, signIn, type PageUi } from '../harness/session.js';
import { startWireTap, type WireTap } from '../harness/wiretap.js';

const MiB = 1024 * 1024;
const artifacts = join(import.meta.dirname, '../artifacts');
// A leak check, not a benchmark: what a fault may leave behind in the whole process tree once
// it is over. Collected garbage and freed buffers return to the system only slowly (tens of MiB
// can linger for minutes); a leak of the bodies played here would be hundreds.
const MEMORY_SLACK_KIB = 128 * 1024;
const ALARM_LABELS = ['Fault drill one', 'Fault drill two', 'Fault drill three'];

let backend: Backend;
// The companion reaches the backend through this relay; closing it is the backend going down.
let relay: WireTap | null = null;
let desktop: Desktop;
let daemon: NotificationDaemon;
let companion: Companion;
let ui: PageUi;
let home: string;
let baselineKiB = 0;
// What the run measured, for whoever reads the artifacts.
const figures: Record<string, unknown> = {};

beforeAll(async () => {
  backend = await startBackend(0);
  // Gold income and news stay still: every notice in this file comes from a fault.
  await backend.control('POST', 'clock', { frozen: true, setMs: Date.now() });
  relay = await startWireTap(backendPort, backend.port);
  desktop = await startDesktop();
  daemon = await startNotificationDaemon(desktop);
  home = mkdtempSync(join(tmpdir(), 'sv-home-'));
  companion = await launchCompanion(desktop, { home });
  ui = pageUi(companion.page);
});

afterAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, 'faults-figures.json'), `${JSON.stringify(figures, null, 2)}\n`);
  await companion?.stop();
  await daemon?.stop();
  await desktop?.stop();
  await relay?.close();
  await backend?.close();
});

const treeKiB = () => pssKiB(processTree(companion.process.child.pid!).map((p) => p.pid));
const byProcess = () =>
  Object.fromEntries(processTree(companion.process.child.pid!).map((p) => [`${p.name} ${p.pid}`, pssKiB([p.pid])]));
const fault = (body: Record<string, unknown>) => backend.control('POST', 'faults', body);
const calls = async (operation: string) =>
  (await backend.control<Record<string, number>>('GET', 'calls'))[operation] ?? 0;
const banner = () => ui.text('.banner.err');
const bannerReads = (expected: string | RegExp, timeoutMs = 20_000) =>
  until(
    async () => {
      const text = await banner();
      if (text === null) return undefined;
      return (typeof expected === 'string' ? text === expected : expected.test(text)) ? text : undefined;
    },
    `the banner to read ${String(expected)}`,
    timeoutMs,
  );
// A fault set for three requests clears only with the fourth: three 5 s polls after the banner,
// plus the time each failing body takes.
const noBanner = () => ui.gone('.banner.err', 'the banner to clear', 40_000);

// Alive and answering: the process runs, the page runs a script, the shell answers a window
// operation, and a click still opens and closes a panel.
async function stillResponds(): Promise<void> {
  expect(companion.process.child.exitCode).toBeNull();
  const started = Date.now();
  expect(await companion.page.execute('return 6 * 7')).toBe(42);
  expect((await companion.invoke('plugin:window|is_visible', { label: 'main' })).value).toBe(true);
  expect(Date.now() - started).toBeLessThan(5000);
  await ui.click('[title="Fly"]');
  await ui.shown('.bar-btn.on[title="Fly"]', 'the fly panel');
  await ui.click('[title="Fly"]');
  await ui.gone('.expand', 'the panel to close');
  await ui.click('[title="Wallet"]');
  await ui.shown('.expand', 'the wallet panel');
}

async function memoryComesBack(what: string): Promise<void> {
  const peak = treeKiB();
  await until(
    () => (treeKiB() <= baselineKiB + MEMORY_SLACK_KIB ? true : undefined),
    `the memory of the process tree to come back after ${what} (baseline ${baselineKiB} KiB, now ${treeKiB()} KiB)`,
    60_000,
  );
  figures[`memory after ${what}`] = { baselineKiB, whenCheckedKiB: peak, settledKiB: treeKiB(), byProcess: byProcess() };
}

async function storeAlarms(): Promise<void> {
  const login = await fetch(`${backend.url}/desktop/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(demoAccount),
  });
  const { token } = (await login.json()) as { token: string };
  const now = Date.now();
  // Due while the faults below are played, one after another.
  for (const [index, label] of ALARM_LABELS.entries()) {
    const fireAt = now + 45_000 + index * 40_000;
    const reply = await fetch(`${backend.url}/desktop/alarms`, {
      method: 'PUT',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({
        id: 9100 + index,
        key: `drill-${index}`,
        label,
        fireAt,
        endsAtMs: fireAt,
        leadMinutes: 0,
        mode: 'native',
        createdAt: now,
      }),
    });
    expect(reply.status).toBe(200);
  }
}

describe('a backend that fails', () => {
  test('down at start: the connecting screen says so, and the bar comes once the backend is back', async () => {
    await signIn(companion.page);
    await storeAlarms();
    await companion.stop();
    await relay?.close();
    relay = null;

    companion = await launchCompanion(desktop, { home });
    ui = pageUi(companion.page);
    await ui.reads('.connecting', 'Failed to load');
    expect(companion.process.child.exitCode).toBeNull();

    relay = await startWireTap(backendPort, backend.port);
    await ui.shown('.bar-gold', 'the bar once the backend is back');
    await until(async () => ((await ui.property('.bar > .dot', 'title')) === 'Live' ? true : undefined), 'the live dot');
    await ui.click('[title="Wallet"]');
    await noBanner();
    await stillResponds();
    // Settled on the bar with a panel open: the level the faults below are measured against.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    baselineKiB = treeKiB();
    figures.baselineByProcess = byProcess();
  });

  test('500s show as a failed request; the next good refresh clears the banner', async () => {
    await fault({ operation: 'getState', status: 500, body: '<html>upstream down</html>', times: 2 });
    await bannerReads('Request failed (500)');
    await noBanner();
    await fault({ operation: 'getState', status: 503, message: 'Down for maintenance' });
    await bannerReads('Down for maintenance');
    await noBanner();
    await stillResponds();
  });

  test('a success that is not JSON shows the JSON reader’s text', async () => {
    await fault({ operation: 'getState', body: '<html>gateway</html>' });
    await bannerReads(/JSON/);
    await noBanner();
    await stillResponds();
  });

  test('a body of 50 MiB is dropped at the cap, and the memory it took comes back', async () => {
    await fault({ operation: 'getState', bodyBytes: 50 * MiB, times: 3 });
    await bannerReads('The server sent a reply too large to read');
    await noBanner();
    await stillResponds();
    await memoryComesBack('50 MiB bodies');
  }, 120_000);

  test('a body that never ends is dropped at the cap; one that stalls runs out of time like a lost connection', async () => {
    await fault({ operation: 'getState', neverEnds: 'stream', times: 3 });
    await bannerReads('The server sent a reply too large to read');
    await noBanner();

    const before = await calls('getState');
    await fault({ operation: 'getState', neverEnds: 'stall' });
    await bannerReads('Failed to load', 30_000);
    // The ticks during the stalled request were skipped, not stacked on it.
    const fetched = (await calls('getState')) - before;
    figures.stalledRequest = { stateFetchesUntilTimedOut: fetched };
    expect(fetched).toBeLessThanOrEqual(2);
    await noBanner();
    await stillResponds();
    await memoryComesBack('endless bodies');
  }, 180_000);

  test('a 401 in the middle of a session signs out to the login view; signing in again resumes', async () => {
    await fault({ operation: 'getState', status: 401 });
    await ui.shown('input[type="email"]', 'the login view');
    await signIn(companion.page);
    await stillResponds();
  });
});

describe('a live channel that drops and floods', () => {
  const dot = () => ui.property<string>('.bar > .dot', 'title');
  const goldNotices = () => daemon.received().filter((n) => n.summary === 'Gold received');

  test('a dropped connection turns the dot to polling and back to live', async () => {
    await until(async () => ((await dot()) === 'Live' ? true : undefined), 'the live dot');
    await backend.control('POST', 'disconnect', { transportOnly: true });
    await until(async () => ((await dot()) === 'Polling' ? true : undefined), 'the dot to read Polling', 5000);
    await until(async () => ((await dot()) === 'Live' ? true : undefined), 'the dot to come back');
  });

  test('1000 gold updates a second for 10 s: a few notices that add up, a bar that keeps up, a window that answers', async () => {
    const { state } = await backend.control<{ state: { gold: number } }>('GET', 'state');
    const noticesBefore = goldNotices().length;
    const flood = backend.control<{ sent: number }>('POST', 'flood', {
      event: 'gold_update',
      payload: { newGold: state.gold + 1 },
      step: { newGold: 1 },
      perSecond: 1000,
      durationMs: 10_000,
    });
    // Mid-flood, the page still runs scripts and the shell still answers.
    await new Promise((resolve) => setTimeout(resolve, 4000));
    const started = Date.now();
    expect(await companion.page.execute('return 1')).toBe(1);
    figures.midFloodScriptMs = Date.now() - started;
    expect(Date.now() - started).toBeLessThan(5000);
    const { sent } = await flood;
    expect(sent).toBe(10_000);
    const finalGold = state.gold + sent;
    await ui.reads('.bar-gold', `${finalGold.toLocaleString('en-US')}g ▾`);

    // Spaced 5 s apart, the notices of the flood come to a handful and still add up to all of it.
    await new Promise((resolve) => setTimeout(resolve, 6000));
    const notices = goldNotices().slice(noticesBefore);
    expect(notices.length).toBeGreaterThanOrEqual(2);
    expect(notices.length).toBeLessThanOrEqual(4);
    // Nothing of the flood goes unsaid. A refresh in between resets the tracker to the backend's
    // own balance, which the flood does not move, so the rises after it count again.
    const gained = notices.reduce((sum, n) => sum + Number(/^\+([\d,]+) —/.exec(n.body)?.[1]?.replaceAll(',', '')), 0);
    expect(gained).toBeGreaterThanOrEqual(sent);
    figures.goldFlood = { sent, notices: notices.length, gained };
    expect(notices.at(-1)?.body).toMatch(new RegExp(` — balance ${finalGold.toLocaleString('en-US')}$`));
    await stillResponds();
    await memoryComesBack('the gold flood');
  }, 60_000);

  test('a flood of status news while the state is slow to come costs a state fetch or two, not one each', async () => {
    await fault({ operation: 'getState', delayMs: 1500, times: 10 });
    const before = await calls('getState');
    const { sent } = await backend.control<{ sent: number }>('POST', 'flood', {
      event: 'player_status_changed',
      payload: { status: 'Idle' },
      perSecond: 1000,
      durationMs: 1000,
    });
    expect(sent).toBe(1000);
    // One under way and one waiting; a timer tick may add one more before the flood began.
    await new Promise((resolve) => setTimeout(resolve, 3500));
    const fetched = (await calls('getState')) - before;
    figures.statusFlood = { sent, stateFetches: fetched };
    expect(fetched).toBeLessThanOrEqual(4);
    await backend.control('DELETE', 'faults');
    await stillResponds();
  });
});

describe('alarms through it all', () => {
  const rung = () =>
    daemon
      .received()
      .filter((n) => n.summary === 'Starvane timer')
      .map((n) => n.body);
  // Whatever rings is dismissed, as a player would.
  const dismissRinging = async () => {
    if ((await ui.text('.alarm-ringer')) === null) return false;
    await ui.click('.alarm-dismiss');
    return true;
  };

  test('each alarm rings once: none lost, none twice', async () => {
    await until(
      async () => {
        await dismissRinging();
        return ALARM_LABELS.every((label) => rung().includes(label)) ? true : undefined;
      },
      'every alarm to ring',
      150_000,
    );
    await until(async () => ((await dismissRinging()) ? undefined : true), 'the ringer bar to go');
    // Past the next polls: a dismissed alarm that the backend still lists must not ring again.
    await new Promise((resolve) => setTimeout(resolve, 12_000));
    expect(await ui.text('.alarm-ringer')).toBeNull();
    expect(rung().sort()).toEqual([...ALARM_LABELS].sort());
    await memoryComesBack('the whole run');
  }, 180_000);
});
