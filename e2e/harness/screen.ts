// What the test desktop shows: a patterned backdrop for the companion to float over, pictures of
// the whole screen, and the pixels and window boxes in them.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import type { Desktop } from './desktop.js';
import { start, until, type Running } from './processes.js';
import type { WebDriverSession } from './webdriver.js';

export interface Backdrop {
  file: string;
  stop: () => Promise<void>;
}

// A light gradient under a checkerboard fills the screen, so that whatever lets the desktop
// through is plain to see. Without a window manager, windows stack in the order they appear:
// start this before the companion.
export async function showBackdrop(desktop: Desktop): Promise<Backdrop> {
  const file = join(desktop.dir, 'backdrop.png');
  execFileSync('convert', [
    '-size', '1280x800', 'gradient:#8ab8e6-#f0b08a',
    '(', '-size', '1280x800', 'tile:pattern:checkerboard', '+level', '75%,100%', ')',
    '-compose', 'multiply', '-composite', file,
  ]);
  const viewer: Running = start('display', ['-geometry', '+0+0', '-borderwidth', '0', '-immutable', file], { env: desktop.env });
  const probe = join(desktop.dir, 'probe.png');
  await until(() => {
    execFileSync('import', ['-window', 'root', probe], { env: desktop.env });
    return paintedBox(probe, file) === undefined ? true : undefined;
  }, 'the backdrop to cover the screen');
  return { file, stop: viewer.stop };
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The smallest box around every pixel of `shot` that differs from `backdrop`: what the windows
// above the backdrop really paint. Undefined when the two agree everywhere.
export function paintedBox(shot: string, backdrop: string): Box | undefined {
  const geometry = execFileSync(
    'convert',
    [shot, backdrop, '-compose', 'difference', '-composite', '-colorspace', 'gray', '-threshold', '2%', '-format', '%@', 'info:'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
  ).trim();
  const [width, height, x, y] = (/^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$/.exec(geometry) ?? []).slice(1).map(Number);
  if (!width || !height || x === undefined || y === undefined) return undefined;
  return { x, y, width, height };
}

// The whole screen as the compositor shows it, once the page has drawn two more frames.
export async function screenshot(desktop: Desktop, page: WebDriverSession, file: string): Promise<void> {
  await page.nextFrames();
  execFileSync('import', ['-window', 'root', file], { env: desktop.env });
}

// A screenshot taken once painting has settled (it can trail a resize or a compositor starting by
// a frame or two): shots are taken until two in a row show the same painted box. The box of the
// last shot, undefined when nothing was painted over the backdrop.
export async function settledScreenshot(desktop: Desktop, page: WebDriverSession, file: string, backdrop: string): Promise<Box | undefined> {
  let box: Box | undefined;
  let previous = '';
  for (let attempt = 0; attempt < 20; attempt++) {
    await screenshot(desktop, page, file);
    box = paintedBox(file, backdrop);
    const seen = JSON.stringify(box);
    if (box && seen === previous) break;
    previous = seen;
    await new Promise((r) => setTimeout(r, 150));
  }
  return box;
}

export type Rgb = [number, number, number];

export function pixel(file: string, x: number, y: number): Rgb {
  const text = execFileSync(
    'convert',
    [file, '-format', `%[fx:int(255*p{${x},${y}}.r+.5)] %[fx:int(255*p{${x},${y}}.g+.5)] %[fx:int(255*p{${x},${y}}.b+.5)]`, 'info:'],
    { encoding: 'utf8' },
  );
  return text.trim().split(' ').map(Number) as Rgb;
}

export const near = (actual: Rgb, expected: Rgb, slack: number) => actual.every((value, i) => Math.abs(value - expected[i]!) <= slack);

// The shell's #0b0f1b at alpha d1 over the desktop.
export const shellOver = (desktopPixel: Rgb): Rgb =>
  [0x0b, 0x0f, 0x1b].map((value, i) => Math.round((value * 0xd1 + desktopPixel[i]! * (255 - 0xd1)) / 255)) as Rgb;
