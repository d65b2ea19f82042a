// The view in Chromium (the engine of WebView2) beside plain references, in one run:
//   a 16 MiB body through native fetch and the private origin's byte path, timed by the page,
//   against curl fetching the same URL; and first paint of the sign-in strip served by the test
//   host with WebView2's carrier, against a bare Chromium page of the same content (the strip's
//   markup and style sheet, no scripts) from a plain loopback server. Navigations alternate
//   between the two so that load on the machine falls on both alike.
// bench/run.sh --chromium starts it and prints the figures it writes (bench/results/).
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'vitest';
import { startBackend } from '../e2e/harness/backend.js';
import { chromiumArguments, launchChromium } from '../e2e/harness/chromium.js';
import { binary } from '../e2e/harness/companion.js';
import { freePort, start } from '../e2e/harness/processes.js';
import { WebDriverSession } from '../e2e/harness/webdriver.js';
import { median } from './probe.js';
import { BIG_BYTES, curlTimes, PAGE_FETCH, startReferenceServer } from './references.js';

const setting = (name: string, fallback: number) => Number(process.env[name] ?? fallback);
const BIG_RUNS = setting('BENCH_BIG_RUNS', 9);
const PAINT_RUNS = setting('BENCH_PAINT_RUNS', 9);
const output = process.env.BENCH_OUTPUT ?? join(import.meta.dirname, 'results', 'chromium.json');
const say = (text: string) => process.stderr.write(`bench: ${text}\n`);

// First contentful paint of the document now loaded, in ms from its navigation's start.
const FIRST_PAINT = `for (;;) {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    if (paint) return paint.startTime;
    await new Promise((r) => setTimeout(r, 20));
  }`;
const STRIP_SHOWN = `while (!document.querySelector('input[type="email"]')) await new Promise((r) => setTimeout(r, 20));`;

// The sign-in strip as it stands once drawn: its markup with the built style sheets, no scripts.
const STRIP_SNAPSHOT = `${STRIP_SHOWN}
  const copy = document.documentElement.cloneNode(true);
  for (const script of copy.querySelectorAll('script, link[rel="modulepreload"]')) script.remove();
  return '<!doctype html>\\n' + copy.outerHTML;`;

test('the view in Chromium against curl and a bare page', { timeout: 900_000 }, async () => {
  const backend = await startBackend();
  const dist = join(dirname(binary), 'dist');
  const bare = mkdtempSync(join(tmpdir(), 'sv-bench-bare-'));
  const home = mkdtempSync(join(tmpdir(), 'sv-bench-chromium-'));
  const result: Record<string, unknown> = {
    kind: 'chromium',
    started: new Date().toISOString(),
    binary,
    settings: { BIG_RUNS, PAINT_RUNS },
    load: loadavg(),
  };
  const references = await startReferenceServer(bare);
  const companion = await launchChromium({ home });
  const driverPort = await freePort();
  const driver = start('chromedriver', [`--port=${driverPort}`]);
  let plain: WebDriverSession | undefined;
  try {
    say(`16 MiB through the byte path: ${BIG_RUNS + 1} runs, the first a warm-up`);
    const page = await companion.page.run<{ times: number[]; bytes: number }>(PAGE_FETCH, references.url + '/big', BIG_RUNS);
    if (page.bytes !== BIG_BYTES) throw new Error(`the page read ${page.bytes} bytes of ${BIG_BYTES}`);
    const curl = await curlTimes(references.url + '/big', BIG_RUNS);

    // The bare page: the snapshot beside the built assets it names.
    writeFileSync(join(bare, 'strip.html'), await companion.page.run<string>(STRIP_SNAPSHOT));
    symlinkSync(join(dist, 'assets'), join(bare, 'assets'));
    plain = await WebDriverSession.create(driverPort, 60_000, {
      browserName: 'chrome',
      'goog:chromeOptions': { binary: process.env.STARVANE_CHROMIUM ?? '/usr/lib/chromium/chromium', args: chromiumArguments(join(home, 'bare-profile'), 400, 600) },
    });
    say(`first paint: ${PAINT_RUNS} navigations of each, alternating`);
    const paints: { companion: number[]; bare: number[] } = { companion: [], bare: [] };
    for (let i = 0; i < PAINT_RUNS; i++) {
      await companion.page.navigate('about:blank');
      await companion.page.navigate(`${companion.origin}/`);
      await companion.page.run(STRIP_SHOWN);
      paints.companion.push(await companion.page.run<number>(FIRST_PAINT));
      await plain.navigate('about:blank');
      await plain.navigate(`${references.url}/strip.html`);
      paints.bare.push(await plain.run<number>(FIRST_PAINT));
    }
    result.rows = [
      { figure: `16 MiB through the byte path (median of ${BIG_RUNS})`, unit: 'ms', companion: median(page.times), reference: median(curl), against: 'curl', goal: '' },
      { figure: `First paint of the sign-in strip (median of ${PAINT_RUNS})`, unit: 'ms', companion: median(paints.companion), reference: median(paints.bare), against: 'bare page', goal: '' },
    ];
    result.samples = { fetch: { big: { page: page.times, curl } }, paint: paints };
  } finally {
    result.finished = new Date().toISOString();
    result.loadAtEnd = loadavg();
    mkdirSync(dirname(output), { recursive: true });
    writeFileSync(output, JSON.stringify(result, null, 2));
    await plain?.delete();
    await driver.stop();
    await companion.stop();
    await references.close();
    await backend.close();
    rmSync(bare, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});
