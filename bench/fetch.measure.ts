// Native fetch alone against curl, in one run: a 16 MiB body (every body from the first on, and
// the same through the body operations) and a small GET, timed by the page. bench/run.sh --fetch
// starts it; the full comparison (compare.measure.ts) measures the same rows among others.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'vitest';
import { startBackend } from '../e2e/harness/backend.js';
import { binary, launchCompanion } from '../e2e/harness/companion.js';
import { startDesktop } from '../e2e/harness/desktop.js';
import { median } from './probe.js';
import { BIG_BYTES, curlTimes, PAGE_FETCH, PAGE_FETCH_CALLS, startReferenceServer } from './references.js';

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
    const companion = await launchCompanion(desktop, { home });
    const fetches: Record<string, { page: number[]; curl: number[]; bytes: number }> = {};
    try {
      // A fresh page: the first large bodies are the ones that used to cost most.
      for (const [name, script, path, runs] of [
        ['big', PAGE_FETCH, '/big', BIG_RUNS],
        ['bigCalls', PAGE_FETCH_CALLS, '/big', BIG_RUNS],
        ['small', PAGE_FETCH, '/small', SMALL_RUNS],
      ] as const) {
        say(`${name}: ${runs} runs after one to warm up`);
        const page = await companion.page.run<{ times: number[]; bytes: number }>(script, references.url + path, runs);
        fetches[name] = { page: page.times, curl: await curlTimes(references.url + path, runs), bytes: page.bytes };
      }
    } finally {
      await companion.stop();
    }
    for (const name of ['big', 'bigCalls'] as const) {
      if (fetches[name]!.bytes !== BIG_BYTES) throw new Error(`${name}: the page read ${fetches[name]!.bytes} bytes of ${BIG_BYTES}`);
    }
    const big = fetches.big!;
    const curl = median(big.curl);
    result.rows = [
      { figure: `16 MiB response body through native fetch, streamed (median of ${BIG_RUNS})`, unit: 'ms', companion: median(big.page), reference: curl, against: 'curl', goal: '≤ 4 ×' },
      { figure: '— the slowest of those bodies', unit: 'ms', companion: Math.max(...big.page), reference: curl, against: 'curl', goal: '≤ 4 ×' },
      { figure: `16 MiB through fetch_read_body (median of ${BIG_RUNS})`, unit: 'ms', companion: median(fetches.bigCalls!.page), reference: median(fetches.bigCalls!.curl), against: 'curl', goal: '' },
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
