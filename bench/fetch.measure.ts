// Native fetch alone against curl, in one run: a 16 MiB body by each road bytes take from the
// shell to the page (whole pieces from the private origin's byte path; calls whose bytes wait under
// tickets, in the page pipe where the web process has the extension) and a small GET, timed by
// the page. Each road starts on a fresh companion so its first bodies are first for it too; the
// first body is kept, as it is the one that used to cost most. bench/run.sh --fetch starts it.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'vitest';
import { startBackend } from '../e2e/harness/backend.js';
import { binary, launchCompanion } from '../e2e/harness/companion.js';
import { startDesktop } from '../e2e/harness/desktop.js';
import { median, processTree } from './probe.js';
import { BIG_BYTES, curlTimes, PAGE_FETCH, PAGE_FETCH_CALLS, startReferenceServer } from './references.js';

// The shared page scripts drop their first run as a warm-up; here it counts.
const everyRun = (script: string) => script.replace('if (i >= 1) times.push', 'if (i >= 0) times.push');

const setting = (name: string, fallback: number) => Number(process.env[name] ?? fallback);
const SMALL_RUNS = setting('BENCH_SMALL_RUNS', 15);
const BIG_RUNS = setting('BENCH_BIG_RUNS', 9);
const output = process.env.BENCH_OUTPUT ?? join(import.meta.dirname, 'results', 'fetch.json');
const say = (text: string) => process.stderr.write(`bench: ${text}\n`);

test('native fetch against curl', { timeout: 900_000 }, async () => {
  const desktop = await startDesktop();
  const references = await startReferenceServer(join(dirname(binary), 'dist'));
  const backend = await startBackend();
  const home = mkdtempSync(join(tmpdir(), 'sv-bench-'));
  const result: Record<string, unknown> = {
    kind: 'fetch',
    started: new Date().toISOString(),
    binary,
    settings: { SMALL_RUNS, BIG_RUNS },
    load: loadavg(),
  };
  try {
    const fetches: Record<string, { page: number[]; curl: number[]; bytes: number; roads?: { pipe: boolean; streamsBodies: boolean } }> = {};
    for (const [name, script, path, runs] of [
      ['streamed', everyRun(PAGE_FETCH), '/big', BIG_RUNS],
      ['tickets', everyRun(PAGE_FETCH_CALLS), '/big', BIG_RUNS],
      ['small', PAGE_FETCH, '/small', SMALL_RUNS],
    ] as const) {
      const companion = await launchCompanion(desktop, { home });
      try {
        say(`${name}: ${runs + 1} runs on a fresh page`);
        // Which road the tickets took: the pipe's module in the web process, and what the page says.
        const web = processTree(companion.process.child.pid!).find((p) => p.name.startsWith('WebKitWebProces'));
        const pipe = !!web && readFileSync(`/proc/${web.pid}/maps`, 'utf8').includes('starvane-page-pipe.so');
        const streamsBodies = await companion.page.run<boolean>('return window.__starvane.streamsBodies === true;');
        const page = await companion.page.run<{ times: number[]; bytes: number }>(script, references.url + path, runs);
        fetches[name] = { page: page.times, curl: await curlTimes(references.url + path, runs), bytes: page.bytes, roads: { pipe, streamsBodies } };
      } finally {
        await companion.stop();
      }
    }
    for (const name of ['streamed', 'tickets'] as const) {
      if (fetches[name]!.bytes !== BIG_BYTES) throw new Error(`${name}: the page read ${fetches[name]!.bytes} bytes of ${BIG_BYTES}`);
    }
    const road = (name: 'streamed' | 'tickets', label: string) => {
      const { page, curl } = fetches[name]!;
      const reference = median(curl);
      const warm = page.slice(3);
      return [
        { figure: `16 MiB ${label}: the first body`, unit: 'ms', companion: page[0]!, reference, against: 'curl', goal: '≤ 4 ×' },
        { figure: `— the 2nd and 3rd bodies (median)`, unit: 'ms', companion: median(page.slice(1, 3)), reference, against: 'curl', goal: '≤ 4 ×' },
        { figure: `— warm: bodies 4 to ${page.length} (median)`, unit: 'ms', companion: median(warm), reference, against: 'curl', goal: '≤ 4 ×' },
        { figure: `— the slowest after the first`, unit: 'ms', companion: Math.max(...page.slice(1)), reference, against: 'curl', goal: '' },
      ];
    };
    const pipeUsed = fetches.tickets!.roads!.pipe;
    result.rows = [
      ...road('streamed', 'in pieces from the byte path'),
      ...road('tickets', pipeUsed ? 'by calls, bytes through the page pipe' : 'by calls, bytes from the byte path'),
      { figure: `Small GET through native fetch (median of ${SMALL_RUNS})`, unit: 'ms', companion: median(fetches.small!.page), reference: median(fetches.small!.curl), against: 'curl', goal: '≤ curl + 2 ms' },
    ];
    result.samples = { fetch: fetches };
  } finally {
    result.finished = new Date().toISOString();
    mkdirSync(dirname(output), { recursive: true });
    writeFileSync(output, JSON.stringify(result, null, 2));
    await backend.close();
    await references.close();
    await desktop.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
