// The companion side by side with its references, in one run, on each kind of private desktop
// (a bare X display, and the same with a compositing manager, as every desktop people use runs):
//   idle CPU of the whole process tree, signed in with the bar shown, against MiniBrowser on a page
//   doing the same work in a window of the same size; PSS of the tree at the end of that window;
//   first paint, best of interleaved launches; and once, on the first kind, a 16 MiB body and a
//   small GET through native fetch, timed by the page, against curl.
// bench/run.sh starts it and prints the figures it writes (bench/results/).
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'vitest';
import { startBackend } from '../e2e/harness/backend.js';
import { binary, launchCompanion } from '../e2e/harness/companion.js';
import { startDesktop } from '../e2e/harness/desktop.js';
import { start, until } from '../e2e/harness/processes.js';
import { pageUi, signIn } from '../e2e/harness/session.js';
import { cpuBetween, cpuSnapshot, displayAcceptsClients, median, paintedPixels, processTree, pssByProcess, type CpuWindow } from './probe.js';
import { BIG_BYTES, curlTimes, launchMiniBrowser, MINIBROWSER, miniBrowserArgs, PAGE_FETCH, startReferenceServer, TITLE } from './references.js';

const setting = (name: string, fallback: number) => Number(process.env[name] ?? fallback);
const IDLE_SECONDS = setting('BENCH_IDLE_SECONDS', 30);
const SETTLE_SECONDS = setting('BENCH_SETTLE_SECONDS', 10);
const PAINT_RUNS = setting('BENCH_PAINT_RUNS', 3);
const SMALL_RUNS = setting('BENCH_SMALL_RUNS', 15);
const BIG_RUNS = setting('BENCH_BIG_RUNS', 9);
// Which desktops, in order: "bare" (no compositor) and "composited" (xcompmgr).
const DISPLAYS = (process.env.BENCH_DISPLAYS ?? 'bare,composited').split(',').map((kind) => {
  if (kind !== 'bare' && kind !== 'composited') throw new Error(`BENCH_DISPLAYS: unknown kind ${kind} (bare, composited)`);
  return kind;
});
const build = dirname(binary);
const x11Window = join(build, 'x11-window');
const output = process.env.BENCH_OUTPUT ?? join(import.meta.dirname, 'results', 'compare.json');

const run = promisify(execFile);
const sleep = (seconds: number) => new Promise((r) => setTimeout(r, seconds * 1000));
const homes: string[] = [];
const newHome = () => {
  const home = mkdtempSync(join(tmpdir(), 'sv-bench-'));
  homes.push(home);
  return home;
};
const freshHome = () => {
  const home = newHome();
  return {
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
};

const say = (text: string) => process.stderr.write(`bench: ${text}\n`);

interface Idle {
  cpu: CpuWindow;
  pssKiB: number;
  pss: Array<{ pid: number; name: string; kib: number; anonymousKiB: number }>;
  window: string;
}

// Leaves the tree alone for the settle time, then reads its CPU over the window and its PSS at the end.
async function idleWindow(root: number, env: NodeJS.ProcessEnv): Promise<Idle> {
  await sleep(SETTLE_SECONDS);
  const before = cpuSnapshot(root);
  await sleep(IDLE_SECONDS);
  const cpu = cpuBetween(before, cpuSnapshot(root));
  const { stdout } = await run(x11Window, ['info', TITLE], { env });
  const pss = pssByProcess(processTree(root));
  return { cpu, pssKiB: pss.reduce((sum, p) => sum + p.kib, 0), pss, window: stdout.split(' ').slice(0, 2).join(' × ') };
}

// Seconds from the spawn to the first frame that shows the page's backdrop, with empty user folders.
async function firstPaint(command: string, args: string[], env: NodeJS.ProcessEnv): Promise<number> {
  await displayAcceptsClients(x11Window, env);
  const started = performance.now();
  const program = start(command, args, { env: { ...env, ...freshHome() } });
  try {
    // Polled as fast as the probe answers (a few ms), not at the harness's 100 ms pace.
    while ((await paintedPixels(x11Window, env, TITLE)) <= 2000) {
      if (program.child.exitCode !== null) throw new Error(`${command} exited: ${program.output().slice(-1000)}`);
      if (performance.now() - started > 60_000) throw new Error(`${command} never painted`);
    }
    return (performance.now() - started) / 1000;
  } finally {
    await program.stop();
    await sleep(1);
  }
}

type Fetches = Record<string, { page: number[]; curl: number[]; bytes: number }>;

interface DisplayFigures {
  rows: Array<Record<string, unknown>>;
  idle: { companion: Idle; reference: Idle };
  firstPaint: { companion: number[]; reference: number[] };
}

// First paint, then the idle window of each program, on one kind of desktop; the fetch figures
// too when `fetches` is given (they do not depend on the display).
async function onDisplay(
  kind: 'bare' | 'composited',
  references: { url: string },
  fetches: Fetches | undefined,
): Promise<DisplayFigures> {
  const desktop = await startDesktop();
  try {
    if (kind === 'composited') await desktop.compositor();
    await displayAcceptsClients(x11Window, desktop.env);

    // One program at a time on the display: a second companion would hand over to the first.
    say(`${kind} display: first paint, ${PAINT_RUNS} launches each, interleaved`);
    const paints = { companion: [] as number[], reference: [] as number[] };
    for (let run = 0; run < PAINT_RUNS; run++) {
      paints.companion.push(await firstPaint(binary, [], desktop.env));
      paints.reference.push(await firstPaint(MINIBROWSER, miniBrowserArgs(`${references.url}/index.html`), desktop.env));
      say(`  run ${run + 1}: companion ${paints.companion.at(-1)!.toFixed(2)} s, MiniBrowser ${paints.reference.at(-1)!.toFixed(2)} s`);
    }

    say(`${kind} display: companion signed in, bar shown: ${SETTLE_SECONDS} s to settle, ${IDLE_SECONDS} s idle`);
    const companion = await launchCompanion(desktop, { home: newHome() });
    let ours: Idle;
    try {
      await signIn(companion.page);
      const ui = pageUi(companion.page);
      const dot = () => companion.page.execute<string | null>('return document.querySelector(".bar > .dot")?.title ?? null');
      await until(async () => ((await dot()) === 'Live' ? true : undefined), 'the live channel');
      // The driver stays attached but silent until the window has passed.
      ours = await idleWindow(companion.process.child.pid!, desktop.env);
      await ui.shown('.bar-gold', 'the bar still shown');
      if ((await companion.page.execute<number>('return document.querySelectorAll(".panel").length')) !== 0) {
        throw new Error('a panel was open during the idle window');
      }

      if (fetches) {
        say('native fetch against curl');
        for (const [name, path, runs] of [
          ['small', '/small', SMALL_RUNS],
          ['big', '/big', BIG_RUNS],
        ] as const) {
          const page = await companion.page.run<{ times: number[]; bytes: number }>(PAGE_FETCH, references.url + path, runs);
          fetches[name] = { page: page.times, curl: await curlTimes(references.url + path, runs), bytes: page.bytes };
        }
        if (fetches.big!.bytes !== BIG_BYTES) throw new Error(`the page read ${fetches.big!.bytes} bytes of ${BIG_BYTES}`);
      }
    } finally {
      await companion.stop();
    }

    say(`${kind} display: MiniBrowser on the equal-work page at 400 × 100: ${SETTLE_SECONDS} s to settle, ${IDLE_SECONDS} s idle`);
    const browser = await launchMiniBrowser(`${references.url}/equal-work`, { ...desktop.env, ...freshHome() }, x11Window, {
      width: 400,
      height: 100,
    });
    let theirs: Idle;
    try {
      theirs = await idleWindow(browser.process.child.pid!, desktop.env);
    } finally {
      await browser.stop();
    }

    const paint = { companion: Math.min(...paints.companion), reference: Math.min(...paints.reference) };
    return {
      rows: [
        { figure: `Idle CPU, whole process tree, signed in, bar shown, no panel, ${IDLE_SECONDS} s`, unit: '% of a core', companion: ours.cpu.percent, reference: theirs.cpu.percent, against: 'MiniBrowser', goal: '≤ 0.5 ×' },
        { figure: 'PSS of the process tree at the end of that window', unit: 'MiB', companion: ours.pssKiB / 1024, reference: theirs.pssKiB / 1024, against: 'MiniBrowser', goal: '≤ 0.8 ×' },
        { figure: '— its anonymous memory', unit: 'MiB', companion: anonymousMiB(ours), reference: anonymousMiB(theirs), against: 'MiniBrowser', goal: '' },
        { figure: `First paint, best of ${PAINT_RUNS} launches each, interleaved`, unit: 's', companion: paint.companion, reference: paint.reference, against: 'MiniBrowser', goal: '≤ 0.9 ×' },
      ],
      idle: { companion: ours, reference: theirs },
      firstPaint: paints,
    };
  } finally {
    await desktop.stop();
  }
}

const anonymousMiB = (idle: Idle) => idle.pss.reduce((sum, p) => sum + p.anonymousKiB, 0) / 1024;

test('the companion against MiniBrowser and curl', { timeout: 3_600_000 }, async () => {
  const references = await startReferenceServer(join(build, 'dist'));
  const backend = await startBackend();
  const result: Record<string, unknown> = {
    started: new Date().toISOString(),
    binary,
    reference: MINIBROWSER,
    settings: { IDLE_SECONDS, SETTLE_SECONDS, PAINT_RUNS, SMALL_RUNS, BIG_RUNS, DISPLAYS },
    load: loadavg(),
  };
  try {
    const fetches: Fetches = {};
    const displays: Record<string, DisplayFigures> = {};
    for (const [index, kind] of DISPLAYS.entries()) {
      displays[kind] = await onDisplay(kind, references, index === 0 ? fetches : undefined);
      result.displays = displays;
    }

    const small = { page: median(fetches.small!.page), curl: median(fetches.small!.curl) };
    const big = { page: median(fetches.big!.page), curl: median(fetches.big!.curl) };
    result.fetchRows = [
      { figure: `16 MiB response body through native fetch, timed by the page (median of ${BIG_RUNS})`, unit: 'ms', companion: big.page, reference: big.curl, against: 'curl', goal: '≤ 4 ×' },
      { figure: `Small GET through native fetch (median of ${SMALL_RUNS})`, unit: 'ms', companion: small.page, reference: small.curl, against: 'curl', goal: '≤ curl + 2 ms' },
    ];
    result.samples = { fetch: fetches };
  } finally {
    result.finished = new Date().toISOString();
    result.loadAtEnd = loadavg();
    mkdirSync(dirname(output), { recursive: true });
    writeFileSync(output, JSON.stringify(result, null, 2));
    await backend.close();
    await references.close();
    for (const home of homes) rmSync(home, { recursive: true, force: true });
  }
});
