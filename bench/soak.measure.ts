// A long stay signed in: the 5 s refresh and the live channel run throughout, and every few minutes
// an alarm comes due, rings with its chime and is dismissed, and the page reads a 16 MiB body
// through native fetch. With BENCH_DAY_RATE (bench/run.sh --day) a day of play is compressed into
// the run instead (bench/day.ts), between two quiet stretches of BENCH_IDLE whose CPU is compared.
// The whole process tree's PSS, its anonymous memory process by process (so a creep can be traced
// to the shell, the web process or the network process), open file descriptors, threads, CPU and
// the page's own census (timers, listeners, DOM nodes, store and scheduler sizes: view/census.ts)
// are read at a fixed pace; trends are fitted by least squares from BENCH_SETTLE on. bench/run.sh
// --soak 30m starts it, on a composited display unless BENCH_DISPLAY=bare.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'vitest';
import { demoAccount, startBackend } from '../e2e/harness/backend.js';
import { binary, launchCompanion } from '../e2e/harness/companion.js';
import { startDesktop } from '../e2e/harness/desktop.js';
import { startNotificationDaemon, startTrayHost } from '../e2e/harness/fakes.js';
import { until } from '../e2e/harness/processes.js';
import { pageUi, signIn } from '../e2e/harness/session.js';
import { type Activity, dayOfPlay, dismissStrayRinging } from './day.js';
import { type CpuSnapshot, cpuBetween, cpuSnapshot, displayAcceptsClients, openFiles, processTree, pssByProcess } from './probe.js';
import { BIG_BYTES, PAGE_FETCH, startReferenceServer } from './references.js';

// "30m", "90s", "1h", or plain seconds.
function seconds(text: string): number {
  const match = /^(\d+(?:\.\d+)?)([smh]?)$/.exec(text.trim());
  if (!match) throw new Error(`not a duration: ${text} (e.g. 30m, 90s, 1h)`);
  return Number(match[1]) * ({ '': 1, s: 1, m: 60, h: 3600 } as const)[match[2] as '' | 's' | 'm' | 'h'];
}

const duration = process.env.BENCH_SOAK ?? '30m';
const TOTAL = seconds(duration);
const SAMPLE_EVERY = seconds(process.env.BENCH_SAMPLE_EVERY ?? '30s');
const ALARM_EVERY = seconds(process.env.BENCH_ALARM_EVERY ?? '3m');
// How many times faster than a normal day the day of play runs; none: the plain soak.
const DAY_RATE = process.env.BENCH_DAY_RATE ? Number(process.env.BENCH_DAY_RATE) : null;
if (DAY_RATE !== null && !(DAY_RATE > 0)) throw new Error(`BENCH_DAY_RATE: not a rate: ${process.env.BENCH_DAY_RATE}`);
// Trends are fitted from here on: the first hour fills caches and heaps that then stay.
const SETTLE = seconds(process.env.BENCH_SETTLE ?? '1h');
// The quiet stretches at the start and the end of a day of play, whose CPU is compared.
const IDLE = DAY_RATE === null ? 0 : seconds(process.env.BENCH_IDLE ?? '10m');
if (2 * IDLE >= TOTAL) throw new Error(`BENCH_IDLE ${IDLE} s leaves no day in a run of ${TOTAL} s`);
const output = process.env.BENCH_OUTPUT ?? join(import.meta.dirname, 'results', 'soak.json');
const x11Window = join(dirname(binary), 'x11-window');
const DISPLAY_KIND = process.env.BENCH_DISPLAY ?? 'composited';
if (DISPLAY_KIND !== 'bare' && DISPLAY_KIND !== 'composited') throw new Error(`BENCH_DISPLAY: unknown kind ${DISPLAY_KIND} (bare, composited)`);
const say = (text: string) => process.stderr.write(`bench: ${text}\n`);

/** The page's census as view/census.ts answers it. */
interface PageCounts {
  timers: Record<string, number>;
  listeners: Record<string, number>;
  domNodes: number;
  gauges: Record<string, number>;
}

interface Sample {
  minute: number;
  pssKiB: number;
  fds: number;
  threads: number;
  processes: number;
  anonymousKiB: number;
  byProcess: Record<string, number>; // PSS KiB by process name
  anonymousByProcess: Record<string, number>; // anonymous KiB by process name
  cpuPercent: number; // the tree's, of one core, since the sample before
  page: PageCounts | null;
}

// Process names as keys; a second process of the same name gets " 2", and so on.
function byName(each: Array<{ name: string }>, value: (index: number) => number): Record<string, number> {
  const seen = new Map<string, number>();
  return Object.fromEntries(
    each.map((p, index) => {
      const count = (seen.get(p.name) ?? 0) + 1;
      seen.set(p.name, count);
      return [count === 1 ? p.name : `${p.name} ${count}`, value(index)];
    }),
  );
}

// Least-squares slope of `points`, per minute.
function slope(points: Array<[number, number]>): number {
  const n = points.length;
  if (n < 2) return NaN;
  const mx = points.reduce((sum, [x]) => sum + x, 0) / n;
  const my = points.reduce((sum, [, y]) => sum + y, 0) / n;
  const sxy = points.reduce((sum, [x, y]) => sum + (x - mx) * (y - my), 0);
  const sxx = points.reduce((sum, [x]) => sum + (x - mx) ** 2, 0);
  return sxx === 0 ? NaN : sxy / sxx;
}

const total = (counts: Record<string, number>) => Object.values(counts).reduce((sum, n) => sum + n, 0);

/** The census flattened into one number per name, for trends. */
function pageFigures(page: PageCounts): Record<string, number> {
  return {
    timers: total(page.timers),
    'DOM nodes': page.domNodes,
    ...Object.fromEntries(Object.entries(page.listeners).map(([kind, n]) => [`listeners on ${kind}`, n])),
    ...page.gauges,
  };
}

/**
 * Each series from the settled samples on: averages over the first and the last span, the change
 * between them, and the least-squares trend per hour with the change it fits over the stretch.
 */
function trends(samples: Sample[], settleMinute: number, span: number, series: (s: Sample) => Record<string, number>) {
  const settled = samples.filter((s) => s.minute >= settleMinute);
  if (settled.length < 2) return {};
  const from = settled[0]!.minute;
  const end = settled.at(-1)!.minute;
  const names = [...new Set(settled.flatMap((s) => Object.keys(series(s))))];
  const average = (list: Sample[], name: string) => {
    const values = list.map((s) => series(s)[name] ?? 0);
    return values.reduce((sum, v) => sum + v, 0) / values.length;
  };
  return Object.fromEntries(
    names.map((name) => {
      const perMinute = slope(settled.map((s) => [s.minute, series(s)[name] ?? 0]));
      const first = average(settled.filter((s) => s.minute <= from + span), name);
      const last = average(settled.filter((s) => s.minute >= end - span), name);
      return [name, { first, last, change: last - first, perHour: perMinute * 60, fitted: perMinute * (end - from) }];
    }),
  );
}

const MIB = (kib: Record<string, number>) => Object.fromEntries(Object.entries(kib).map(([name, v]) => [name, v / 1024]));

const testName = DAY_RATE === null ? `signed in for ${duration}` : `a day of play at ${DAY_RATE} times its pace in ${duration}`;
test(testName, { timeout: (TOTAL + 600) * 1000 }, async () => {
  const desktop = await startDesktop();
  if (DISPLAY_KIND === 'composited') await desktop.compositor();
  const result: Record<string, unknown> = { kind: 'soak', duration, display: DISPLAY_KIND, dayRate: DAY_RATE, idleSeconds: IDLE, started: new Date().toISOString(), load: loadavg(), binary };
  const samples: Sample[] = [];
  result.samples = samples;
  let alarms = 0;
  let bigBodies = 0;
  const activities: Record<string, { done: number; failed: number; skipped: number; lastError?: string }> = {};
  const home = mkdtempSync(join(tmpdir(), 'sv-soak-'));
  const save = () => {
    mkdirSync(dirname(output), { recursive: true });
    writeFileSync(output, JSON.stringify({ ...result, alarms, bigBodies, activities }, null, 2));
  };
  try {
    await displayAcceptsClients(x11Window, desktop.env);
    const daemon = await startNotificationDaemon(desktop);
    const tray = await startTrayHost(desktop);
    const backend = await startBackend();
    const references = await startReferenceServer(join(dirname(binary), 'dist'));
    const companion = await launchCompanion(desktop, { home });
    try {
      await signIn(companion.page);
      const ui = pageUi(companion.page);
      await until(
        async () => ((await companion.page.execute('return document.querySelector(".bar > .dot")?.title')) === 'Live' ? true : undefined),
        'the live channel',
      );
      const login = await fetch(`${backend.url}/desktop/login`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(demoAccount),
      });
      const { token } = (await login.json()) as { token: string };
      const putAlarm = async (alarm: Record<string, unknown>) => {
        const put = await fetch(`${backend.url}/desktop/alarms`, {
          method: 'PUT',
          headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
          body: JSON.stringify(alarm),
        });
        if (!put.ok) throw new Error(`storing the alarm: ${put.status} ${await put.text()}`);
      };

      // Stored on the backend as due now, the alarm reaches the page with its next poll.
      const ringAndDismiss = async () => {
        const now = Date.now();
        // The backend takes ids up to 1 999 999 999; seconds since the epoch are unique enough here.
        const alarm = { id: Math.floor(now / 1000) % 1_000_000_000, key: 'gas', label: 'Soak alarm', fireAt: now, endsAtMs: now, leadMinutes: 0, mode: 'native', createdAt: now };
        await putAlarm(alarm);
        // The alarm list is polled every 10 s.
        await until(async () => ((await ui.text('.alarm-ring-label')) === alarm.label ? true : undefined), 'the alarm to ring', 30_000);
        await new Promise((r) => setTimeout(r, 3000)); // let the chime play out
        await ui.click('.alarm-dismiss');
        await ui.gone('.alarm-ringer', 'the ringer bar to go');
        alarms += 1;
      };
      const readBigBody = async () => {
        const { bytes } = await companion.page.run<{ times: number[]; bytes: number }>(PAGE_FETCH, `${references.url}/big`, 1);
        if (bytes !== BIG_BYTES) throw new Error(`the page read ${bytes} bytes of ${BIG_BYTES}`);
        bigBodies += 1;
      };

      const root = companion.process.child.pid!;
      const started = Date.now();
      const end = started + TOTAL * 1000;
      const plan: Array<{ activity: Activity; periodMs: number; next: number }> = [];
      if (DAY_RATE === null) {
        const activity = { name: 'alarm rung and body read', everySeconds: ALARM_EVERY, run: async () => (await ringAndDismiss(), await readBigBody()) };
        plan.push({ activity, periodMs: ALARM_EVERY * 1000, next: started + ALARM_EVERY * 1000 });
        say(`soak for ${duration}: a sample every ${SAMPLE_EVERY} s, an alarm and a 16 MiB body every ${ALARM_EVERY} s`);
      } else {
        const day = dayOfPlay({ desktop, backend, companion, tray, ui, readBigBody, putAlarm, quietFrom: end - IDLE * 1000 }, DAY_RATE);
        // Each starts half its period into the day, so that they do not all fall together.
        for (const activity of day) {
          const periodMs = (activity.everySeconds * 1000) / DAY_RATE;
          plan.push({ activity, periodMs, next: started + IDLE * 1000 + periodMs / 2 });
        }
        say(`a day of play at ${DAY_RATE} times its pace in ${duration}, quiet for ${IDLE} s at each end, a sample every ${SAMPLE_EVERY} s:`);
        for (const { activity, periodMs } of plan) say(`  ${activity.name}: every ${(periodMs / 1000).toFixed(0)} s`);
      }
      const activeUntil = end - IDLE * 1000;

      let before: CpuSnapshot = cpuSnapshot(root);
      const takeSample = async () => {
        const tree = processTree(root);
        const pids = tree.map((p) => p.pid);
        // Ordered by pid, so that a name keeps its process from sample to sample.
        const each = pssByProcess(tree).sort((a, b) => a.pid - b.pid);
        const now = cpuSnapshot(root);
        const cpuPercent = cpuBetween(before, now).percent;
        before = now;
        const page = await companion.page.execute<PageCounts | null>('return window.__starvaneCensus ? window.__starvaneCensus.counts() : null');
        const sample: Sample = {
          minute: (Date.now() - started) / 60_000,
          pssKiB: each.reduce((sum, p) => sum + p.kib, 0),
          anonymousKiB: each.reduce((sum, p) => sum + p.anonymousKiB, 0),
          byProcess: byName(each, (i) => each[i]!.kib),
          anonymousByProcess: byName(each, (i) => each[i]!.anonymousKiB),
          fds: openFiles(pids),
          threads: tree.reduce((sum, p) => sum + p.threads, 0),
          processes: tree.length,
          cpuPercent,
          page,
        };
        samples.push(sample);
        const anonymous = Object.entries(sample.anonymousByProcess).map(([name, kib]) => `${name} ${(kib / 1024).toFixed(1)}`);
        const census = page ? `; page ${total(page.timers)} timers, ${total(page.listeners)} listeners, ${page.domNodes} nodes` : '';
        say(`  ${sample.minute.toFixed(1)} min: anonymous ${(sample.anonymousKiB / 1024).toFixed(1)} MiB (${anonymous.join(', ')}), ${sample.fds} fds, ${sample.threads} threads, CPU ${cpuPercent.toFixed(1)} %${census}`);
        save();
      };

      let nextSample = started;
      let failuresInARow = 0;
      for (;;) {
        const due = plan.filter((p) => p.next < activeUntil).sort((a, b) => a.next - b.next)[0];
        const wakeAt = Math.min(nextSample, due?.next ?? Number.POSITIVE_INFINITY);
        if (wakeAt > end) break;
        await new Promise((r) => setTimeout(r, Math.max(0, wakeAt - Date.now())));
        if (Date.now() >= nextSample) {
          await takeSample();
          nextSample += SAMPLE_EVERY * 1000;
          continue;
        }
        if (!due) continue;
        const tally = (activities[due.activity.name] ??= { done: 0, failed: 0, skipped: 0 });
        try {
          await due.activity.run();
          if (DAY_RATE !== null) await dismissStrayRinging(ui);
          tally.done += 1;
          failuresInARow = 0;
        } catch (error) {
          tally.failed += 1;
          tally.lastError = String(error);
          const shown = await companion.page.execute<string>('return document.body.innerText.replace(/\\s+/g, " ").slice(0, 300)').catch(() => '');
          say(`  ${due.activity.name} failed: ${String(error)} (the page shows: ${shown})`);
          // A few misses are the loaded machine; many in a row are a companion that stopped answering.
          if (++failuresInARow >= 5) throw error;
          await dismissStrayRinging(ui).catch(() => false);
        }
        due.next += due.periodMs;
        // Behind its pace (a slow machine): what was missed is counted, not crammed in.
        while (due.next < Date.now()) {
          due.next += due.periodMs;
          tally.skipped += 1;
        }
      }

      // Averages over the first and the last ten minutes; a short check compares thirds.
      const span = Math.min(10, TOTAL / 60 / 3);
      const settleMinute = TOTAL >= 2 * SETTLE ? SETTLE / 60 : TOTAL / 60 / 3;
      const last = samples.at(-1)!.minute;
      const average = (list: Sample[], key: 'pssKiB' | 'anonymousKiB' | 'cpuPercent') =>
        list.reduce((sum, s) => sum + s[key], 0) / list.length;
      const first = samples.filter((s) => s.minute <= span);
      const final = samples.filter((s) => s.minute >= last - span);
      const spread = (values: number[]) => [values[0], Math.min(...values), Math.max(...values), values.at(-1)];
      const quiet = (list: Sample[]) => (list.length ? average(list, 'cpuPercent') : NaN);
      result.summary = {
        spanMinutes: Number(span.toFixed(1)),
        settleMinutes: Number(settleMinute.toFixed(1)),
        firstPssMiB: average(first, 'pssKiB') / 1024,
        lastPssMiB: average(final, 'pssKiB') / 1024,
        firstAnonymousMiB: average(first, 'anonymousKiB') / 1024,
        lastAnonymousMiB: average(final, 'anonymousKiB') / 1024,
        fds: spread(samples.map((s) => s.fds)),
        threads: spread(samples.map((s) => s.threads)),
        // The first sample has no window before it.
        idleCpu: IDLE ? { first: quiet(samples.slice(1).filter((s) => s.minute <= IDLE / 60)), last: quiet(samples.filter((s) => s.minute > (TOTAL - IDLE) / 60 + SAMPLE_EVERY / 60)) } : null,
        anonymousByProcess: trends(samples, settleMinute, span, (s) => ({ ...MIB(s.anonymousByProcess), 'whole tree': s.anonymousKiB / 1024 })),
        handles: trends(samples, settleMinute, span, (s) => ({ 'open files': s.fds, threads: s.threads })),
        page: trends(samples, settleMinute, span, (s) => (s.page ? pageFigures(s.page) : {})),
      };
    } finally {
      await companion.stop();
      await references.close();
      await backend.close();
      await tray.stop();
      await daemon.stop();
    }
  } catch (error) {
    result.error = String(error);
    throw error;
  } finally {
    result.finished = new Date().toISOString();
    result.loadAtEnd = loadavg();
    save();
    await desktop.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
