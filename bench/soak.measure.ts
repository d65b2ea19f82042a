// A long stay signed in: the 5 s refresh and the live channel run throughout, and every few minutes
// an alarm comes due, rings with its chime and is dismissed, and the page reads a 16 MiB body
// through native fetch. The whole process tree's PSS, its anonymous memory process by process (so a
// creep can be traced to the shell, the web process or the network process), open file
// descriptors and threads are read at a fixed pace; growth shows as a difference between the start
// and the end. bench/run.sh --soak 30m starts it, on a composited display unless
// BENCH_DISPLAY=bare.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'vitest';
import { demoAccount, startBackend } from '../e2e/harness/backend.js';
import { binary, launchCompanion } from '../e2e/harness/companion.js';
import { startDesktop } from '../e2e/harness/desktop.js';
import { startNotificationDaemon } from '../e2e/harness/fakes.js';
import { until } from '../e2e/harness/processes.js';
import { pageUi, signIn } from '../e2e/harness/session.js';
import { displayAcceptsClients, openFiles, processTree, pssByProcess } from './probe.js';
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
const output = process.env.BENCH_OUTPUT ?? join(import.meta.dirname, 'results', 'soak.json');
const x11Window = join(dirname(binary), 'x11-window');
const DISPLAY_KIND = process.env.BENCH_DISPLAY ?? 'composited';
if (DISPLAY_KIND !== 'bare' && DISPLAY_KIND !== 'composited') throw new Error(`BENCH_DISPLAY: unknown kind ${DISPLAY_KIND} (bare, composited)`);
const say = (text: string) => process.stderr.write(`bench: ${text}\n`);

interface Sample {
  minute: number;
  pssKiB: number;
  fds: number;
  threads: number;
  processes: number;
  anonymousKiB: number;
  byProcess: Record<string, number>; // PSS KiB by process name
  anonymousByProcess: Record<string, number>; // anonymous KiB by process name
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

// Each process's anonymous memory: averages over the first and the last span, and its trend from
// the first large body on (that body leaves the script engine's heap bigger for good).
function creepByProcess(samples: Sample[], span: number) {
  const end = samples.at(-1)!.minute;
  const names = [...new Set(samples.flatMap((s) => Object.keys(s.anonymousByProcess)))];
  const average = (list: Sample[], name: string) => {
    const values = list.map((s) => s.anonymousByProcess[name]).filter((v): v is number => v !== undefined);
    return values.reduce((sum, v) => sum + v, 0) / values.length / 1024;
  };
  const settled = samples.filter((s) => s.minute >= ALARM_EVERY / 60 + 1);
  return Object.fromEntries(
    names.map((name) => [
      name,
      {
        firstMiB: average(samples.filter((s) => s.minute <= span), name),
        lastMiB: average(samples.filter((s) => s.minute >= end - span), name),
        mibPerMinute: slope(
          settled.filter((s) => s.anonymousByProcess[name] !== undefined).map((s) => [s.minute, s.anonymousByProcess[name]! / 1024]),
        ),
      },
    ]),
  );
}

test(`signed in for ${duration}`, { timeout: (TOTAL + 600) * 1000 }, async () => {
  const desktop = await startDesktop();
  if (DISPLAY_KIND === 'composited') await desktop.compositor();
  const result: Record<string, unknown> = { kind: 'soak', duration, display: DISPLAY_KIND, started: new Date().toISOString(), binary };
  const samples: Sample[] = [];
  result.samples = samples;
  let alarms = 0;
  let bigBodies = 0;
  const home = mkdtempSync(join(tmpdir(), 'sv-soak-'));
  const save = () => {
    mkdirSync(dirname(output), { recursive: true });
    writeFileSync(output, JSON.stringify({ ...result, alarms, bigBodies }, null, 2));
  };
  try {
    await displayAcceptsClients(x11Window, desktop.env);
    const daemon = await startNotificationDaemon(desktop);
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

      // Stored on the backend as due now, the alarm reaches the page with its next poll.
      const ringAndDismiss = async () => {
        const now = Date.now();
        // The backend takes ids up to 1 999 999 999; seconds since the epoch are unique enough here.
        const alarm = { id: Math.floor(now / 1000) % 1_000_000_000, key: 'gas', label: 'Soak alarm', fireAt: now, endsAtMs: now, leadMinutes: 0, mode: 'native', createdAt: now };
        const put = await fetch(`${backend.url}/desktop/alarms`, {
          method: 'PUT',
          headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
          body: JSON.stringify(alarm),
        });
        if (!put.ok) throw new Error(`storing the alarm: ${put.status} ${await put.text()}`);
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
      let nextAlarm = started + ALARM_EVERY * 1000;
      say(`soak for ${duration}: a sample every ${SAMPLE_EVERY} s, an alarm and a 16 MiB body every ${ALARM_EVERY} s`);
      for (let due = started; due <= started + TOTAL * 1000; due += SAMPLE_EVERY * 1000) {
        await new Promise((r) => setTimeout(r, Math.max(0, due - Date.now())));
        const tree = processTree(root);
        const pids = tree.map((p) => p.pid);
        // Ordered by pid, so that a name keeps its process from sample to sample.
        const each = pssByProcess(tree).sort((a, b) => a.pid - b.pid);
        const sample = {
          minute: (Date.now() - started) / 60_000,
          pssKiB: each.reduce((sum, p) => sum + p.kib, 0),
          anonymousKiB: each.reduce((sum, p) => sum + p.anonymousKiB, 0),
          byProcess: byName(each, (i) => each[i]!.kib),
          anonymousByProcess: byName(each, (i) => each[i]!.anonymousKiB),
          fds: openFiles(pids),
          threads: tree.reduce((sum, p) => sum + p.threads, 0),
          processes: tree.length,
        };
        samples.push(sample);
        const anonymous = Object.entries(sample.anonymousByProcess).map(([name, kib]) => `${name} ${(kib / 1024).toFixed(1)}`);
        say(`  ${sample.minute.toFixed(1)} min: PSS ${(sample.pssKiB / 1024).toFixed(1)} MiB, anonymous ${(sample.anonymousKiB / 1024).toFixed(1)} MiB (${anonymous.join(', ')}), ${sample.fds} fds, ${sample.threads} threads`);
        save();
        if (Date.now() >= nextAlarm && Date.now() < started + TOTAL * 1000) {
          await ringAndDismiss();
          await readBigBody();
          nextAlarm += ALARM_EVERY * 1000;
        }
      }

      // Averages over the first and the last ten minutes; a short check compares thirds.
      const span = Math.min(10, TOTAL / 60 / 3);
      const end = samples.at(-1)!.minute;
      const average = (list: Sample[], key: 'pssKiB' | 'anonymousKiB' = 'pssKiB') =>
        list.reduce((sum, s) => sum + s[key], 0) / list.length / 1024;
      const first = samples.filter((s) => s.minute <= span);
      const last = samples.filter((s) => s.minute >= end - span);
      const spread = (values: number[]) => [values[0], Math.min(...values), Math.max(...values), values.at(-1)];
      result.summary = {
        spanMinutes: Number(span.toFixed(1)),
        firstPssMiB: average(first),
        lastPssMiB: average(last),
        firstAnonymousMiB: average(first, 'anonymousKiB'),
        lastAnonymousMiB: average(last, 'anonymousKiB'),
        fds: spread(samples.map((s) => s.fds)),
        threads: spread(samples.map((s) => s.threads)),
        anonymousByProcess: creepByProcess(samples, span),
      };
    } finally {
      await companion.stop();
      await references.close();
      await backend.close();
      await daemon.stop();
    }
  } catch (error) {
    result.error = String(error);
    throw error;
  } finally {
    result.finished = new Date().toISOString();
    save();
    await desktop.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
