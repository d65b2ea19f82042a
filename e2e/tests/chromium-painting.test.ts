// The same page draws the same in both engines: the signed-in bar and each panel, in WebKitGTK
// (the companion itself) and in Chromium (through the test host), at the same size and against
// the same frozen game. Pictures agree within a small tolerance that text anti-aliasing and the
// two engines' glyph rasterisers stay inside; a difference fails with both pictures kept.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startBackend, type Backend } from '../harness/backend.js';
import { launchChromium, type ChromiumCompanion } from '../harness/chromium.js';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { pageUi, signIn } from '../harness/session.js';
import type { WebDriverSession } from '../harness/webdriver.js';

// Softened by BLUR, a pixel differs when a channel is off by more than FUZZ; the pictures agree
// while fewer than MAX_DIFFERENT of their pixels differ.
const BLUR = '0x2';
const FUZZ = '10%';
const MAX_DIFFERENT = 0.03;

let backend: Backend;
let desktop: Desktop;
let webkit: Companion;
let chromium: ChromiumCompanion;
const kept = mkdtempSync(join(tmpdir(), 'sv-engines-'));

beforeAll(async () => {
  backend = await startBackend();
  await backend.control('POST', 'clock', { frozen: true });
  desktop = await startDesktop();
  webkit = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')) });
  chromium = await launchChromium({ home: mkdtempSync(join(tmpdir(), 'sv-chromium-')) });
  await signIn(webkit.page);
  await signIn(chromium.page);
});

afterAll(async () => {
  await chromium?.stop();
  await webkit?.stop();
  await desktop?.stop();
  await backend?.close();
});

// The page's own size in WebKit, which sized its window; Chromium's viewport is set to match.
const viewport = (page: WebDriverSession) => page.execute<{ width: number; height: number }>('return { width: innerWidth, height: innerHeight }');

// The companion's window as the X screen shows it (WebKitWebDriver's own screenshot can wait
// forever on a window that is being resized), cut to the page's size. Without a compositor the
// see-through parts show black.
async function webkitShot(file: string, size: { width: number; height: number }) {
  await webkit.page.nextFrames();
  const geometry = execFileSync('xdotool', ['search', '--name', '^Starvane Companion$', 'getwindowgeometry', '--shell'], { env: desktop.env, encoding: 'utf8' });
  const at = Object.fromEntries(geometry.trim().split('\n').map((line) => line.split('=')));
  execFileSync('import', ['-window', 'root', '-crop', `${size.width}x${size.height}+${at.X}+${at.Y}`, '+repage', file], { env: desktop.env });
}

// Chromium's page at the same size, flattened on black as the strip shows on a bare display.
async function chromiumShot(file: string, size: { width: number; height: number }) {
  await chromium.cdp('Emulation.setDeviceMetricsOverride', { ...size, deviceScaleFactor: 1, mobile: false });
  await chromium.page.nextFrames();
  const raw = `${file}.raw.png`;
  writeFileSync(raw, await chromium.page.screenshot());
  execFileSync('convert', [raw, '-crop', `${size.width}x${size.height}+0+0`, '+repage', '-background', 'black', '-flatten', file]);
}

async function pictures(name: string): Promise<{ webkit: string; chromium: string }> {
  const size = await viewport(webkit.page);
  const files = { webkit: join(kept, `${name}-webkit.png`), chromium: join(kept, `${name}-chromium.png`) };
  await webkitShot(files.webkit, size);
  await chromiumShot(files.chromium, size);
  return files;
}

// The share of pixels that differ once both pictures are softened a little: a glyph's edge drawn
// a fraction of a pixel apart washes out, while a box moved, a colour changed or a line wrapped
// elsewhere does not. The difference picture is kept beside them.
function differentShare(a: string, b: string, diff: string): number {
  const soft = [a, b].map((file) => {
    const out = file.replace(/\.png$/, '-soft.png');
    execFileSync('convert', [file, '-blur', BLUR, out]);
    return out;
  });
  let counted: string;
  try {
    counted = execFileSync('compare', ['-metric', 'AE', '-fuzz', FUZZ, soft[0]!, soft[1]!, diff], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    // `compare` exits 1 when the pictures differ at all; the count is what matters.
    counted = String((error as { stderr?: string }).stderr ?? '');
  }
  const [width, height] = execFileSync('identify', ['-format', '%w %h', a], { encoding: 'utf8' }).split(' ').map(Number);
  return Number.parseFloat(counted) / (width! * height!);
}

async function agree(name: string) {
  const files = await pictures(name);
  const diff = join(kept, `${name}-diff.png`);
  const share = differentShare(files.webkit, files.chromium, diff);
  expect(share, `${name}: ${(share * 100).toFixed(2)} % of the pixels differ; see ${files.webkit}, ${files.chromium} and ${diff}`).toBeLessThan(MAX_DIFFERENT);
}

// Opens a panel by its bar button in both engines and waits for what it draws.
async function open(title: string, ready: string) {
  for (const page of [webkit.page, chromium.page]) {
    const ui = pageUi(page);
    await ui.click(`button[title="${title}"]`);
    await ui.shown(ready, `${title} drawn`);
  }
}

async function close(title: string) {
  for (const page of [webkit.page, chromium.page]) {
    const ui = pageUi(page);
    await ui.click(`button[title="${title}"]`);
    await ui.gone('.expand', `${title} closed`);
  }
}

test('the signed-in bar', async () => {
  mkdirSync(kept, { recursive: true });
  await agree('bar');
});

test.each([
  ['status', 'Pilot & ship status', '.ship-name'],
  ['wallet', 'Wallet', '.curr-row'],
  ['fly', 'Fly', '.tier-row'],
  ['events', 'Events', '.event-row'],
  ['alarms', 'Alarms & cooldowns', '.expand .row-card'],
  ['menu', 'More', '.autostart'],
])('the %s panel', async (name, title, ready) => {
  await open(title, ready);
  try {
    await agree(name);
  } finally {
    await close(title);
  }
});
