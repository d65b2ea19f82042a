// How the strip looks over a desktop as the desktop changes under it: first with no compositor,
// where nothing can show through the window's clear parts, then once a compositor starts while
// the companion runs. The page is painted on the CPU on both.
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { until } from '../harness/processes.js';
import { near, pixel, settledScreenshot, shellOver, showBackdrop, type Backdrop, type Box } from '../harness/screen.js';
import { pageUi, type PageUi } from '../harness/session.js';

const artifacts = join(import.meta.dirname, '../artifacts');
const shot = (name: string) => join(artifacts, `painting-${name}.png`);

let desktop: Desktop;
let backdrop: Backdrop;
let companion: Companion;
let ui: PageUi;

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  desktop = await startDesktop();
  backdrop = await showBackdrop(desktop);
  companion = await launchCompanion(desktop, { home: mkdtempSync(join(tmpdir(), 'sv-home-')) });
  ui = pageUi(companion.page);
});

afterAll(async () => {
  await companion?.stop();
  await backdrop?.stop();
  await desktop?.stop();
});

// The screen once it has settled (two shots in a row agree), and the box of what the window paints.
async function settled(name: string): Promise<{ file: string; box: Box }> {
  const file = shot(name);
  const box = await settledScreenshot(desktop, companion.page, file, backdrop.file);
  expect(box, `something painted in ${name}`).toBeDefined();
  return { file, box: box! };
}

// The four corner pixels of the strip: outside its rounded border, so desktop, never black.
const corners = (box: Box) =>
  [
    [box.x, box.y],
    [box.x + box.width - 1, box.y],
    [box.x, box.y + box.height - 1],
    [box.x + box.width - 1, box.y + box.height - 1],
  ] as const;

const cornersShowTheDesktop = (file: string, box: Box) =>
  corners(box).every(([x, y]) => pixel(file, x, y).every((value, i) => value === pixel(backdrop.file, x, y)[i]));

function expectCornersShowTheDesktop(file: string, box: Box) {
  for (const [x, y] of corners(box)) {
    expect(pixel(file, x, y), `the corner at ${x},${y} shows the desktop`).toEqual(pixel(backdrop.file, x, y));
  }
}

test('without a compositor the window is cut to the strip: its rounded corners show the desktop', async () => {
  await ui.pointerTo(2, 20);
  // The shape follows the page's painting when the main loop is idle, which a busy machine delays
  // past the moment the screen first looks settled.
  const shaped = await until(async () => {
    const sample = await settled('bare');
    return cornersShowTheDesktop(sample.file, sample.box) ? sample : undefined;
  }, 'the corners to show the desktop').catch(() => settled('bare'));
  expect(shaped.box.width).toBe(400);
  expectCornersShowTheDesktop(shaped.file, shaped.box);
});

test('a compositor that starts later makes the strip see-through, and a hover that comes and goes leaves it so', async () => {
  await desktop.compositor();
  // Inside the border, left of the grip: nothing but the shell over the desktop.
  const inside = async (name: string, at: (box: Box) => [number, number]) => {
    const { file, box } = await settled(name);
    const [x, y] = at(box);
    return { file, box, actual: pixel(file, x, y), expected: shellOver(pixel(backdrop.file, x, y)) };
  };
  const seeThrough = await until(async () => {
    const sample = await inside('composited', (box) => [box.x + 3, box.y + 20]);
    return near(sample.actual, sample.expected, 3) ? sample : undefined;
  }, 'the strip to show the desktop through it');
  expect(seeThrough.box.width).toBe(400);
  expectCornersShowTheDesktop(seeThrough.file, seeThrough.box);

  const button = 'button[title="Hide to tray"]';
  const target = await ui.box(button);
  await ui.pointerTo(Math.round(target.x + target.width / 2), Math.round(target.y + target.height / 2));
  await until(() => ui.hovered(button), 'the hover');
  await ui.pointerTo(2, 20);
  await until(async () => ((await ui.hovered(button)) ? undefined : true), 'the hover to end');
  // A corner of the button, inside its rounded box but on the shell's own background.
  const after = await inside('composited-after-hover', (box) => [box.x + Math.round(target.x) + 2, box.y + Math.round(target.y) + 2]);
  expect(near(after.actual, after.expected, 3), `${after.actual} where the shell over the desktop is ${after.expected}`).toBe(true);
});
