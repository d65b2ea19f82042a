// On a Wayland compositor with layer-shell (sway, headless): the tray waits quietly for a host,
// since no X11 fallback can exist there; and, where gtk-layer-shell gets its surfaces painted, the
// strip is a layer surface above ordinary windows, without a frame, where the placement file puts it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startTrayHost } from '../harness/fakes.js';
import { until } from '../harness/processes.js';
import { paintedBox, type Box } from '../harness/screen.js';
import { focusedAppId, startSway, treeNodes, type Sway } from '../harness/sway.js';

const appId = 'com.starvane.companion';
// Debian 12's gtk-layer-shell 0.8.0 gets a surface configured but its GTK never paints it, so the
// companion keeps to Xwayland (or an ordinary window) there.
const layerShellVersion = execFileSync('pkg-config', ['--modversion', 'gtk-layer-shell-0'], { encoding: 'utf8' }).trim();
const layerShellPaints = layerShellVersion.split('.').map(Number).reduce((sum, part) => sum * 100 + part, 0) > 800;
const slow = 240_000;

let desktop: Desktop;
let sway: Sway;
let onWayland: Desktop;
let empty: string;

beforeAll(async () => {
  desktop = await startDesktop();
  sway = await startSway(desktop);
  onWayland = { ...desktop, env: sway.env };
  await sway.focusedWindow();
  empty = join(desktop.dir, 'terminal-only.png');
  sway.screenshot(empty);
});

afterAll(async () => {
  await sway?.stop();
  await desktop?.stop();
});

const newHome = () => mkdtempSync(join(tmpdir(), 'sv-home-'));
const placementFile = (home: string) => join(home, 'config', appId, '.window-state.json');
const outerPosition = async (companion: Companion) =>
  (await companion.invoke<{ x: number; y: number }>('plugin:window|outer_position')).value!;

// What the companion paints over the terminal, once the page has drawn two more frames.
async function strip(companion: Companion, name: string): Promise<Box | undefined> {
  await companion.page.nextFrames();
  const shot = join(desktop.dir, `${name}.png`);
  sway.screenshot(shot);
  return paintedBox(shot, empty);
}

const inside = (box: Box | undefined, at: { x: number; y: number }) =>
  box !== undefined && box.x >= at.x && box.y >= at.y && box.x + box.width <= at.x + 400 && box.width > 200;

test(
  'without a tray host the companion starts without a warning, and a host that comes later gets the icon',
  async () => {
    const companion = await launchCompanion(onWayland, { home: newHome() });
    try {
      await new Promise((r) => setTimeout(r, 1000));
      const tray = await startTrayHost(desktop);
      try {
        expect((await tray.item()).service).toMatch(/^org\.kde\.StatusNotifierItem-/);
      } finally {
        await tray.stop();
      }
      expect(companion.process.output()).not.toMatch(/CRITICAL|WARNING/);
    } finally {
      await companion.stop();
    }
  },
  slow,
);

test.skipIf(!layerShellPaints)(
  'the strip floats above the focused window, is no ordinary window, and leaves the focus where it was',
  async () => {
    const companion = await launchCompanion(onWayland, { home: newHome() });
    try {
      const at = await outerPosition(companion);
      const box = await until(async () => {
        const seen = await strip(companion, 'on-top');
        return inside(seen, at) ? seen : undefined;
      }, `the strip painted at ${JSON.stringify(at)}`);
      expect(box.y).toBeLessThan(at.y + 60);

      const tree = JSON.parse(sway.message('get_tree'));
      expect([...treeNodes(tree)].map((node) => node.name)).not.toContain('Starvane Companion');
      expect(focusedAppId(tree)).toBe('sv-terminal');

      // Unpinned, ordinary windows cover it; pinned again, it is back on top.
      await companion.invoke('plugin:window|set_always_on_top', { label: 'main', value: false });
      await until(async () => ((await strip(companion, 'below')) === undefined ? true : undefined), 'the terminal to cover the strip');
      await companion.invoke('plugin:window|set_always_on_top', { label: 'main', value: true });
      await until(async () => (inside(await strip(companion, 'on-top-again'), at) ? true : undefined), 'the strip on top again');
    } finally {
      await companion.stop();
    }
  },
  slow,
);

test.skipIf(!layerShellPaints)(
  'it opens where the placement file says and writes its place there on the way out',
  async () => {
    const home = newHome();
    mkdirSync(dirname(placementFile(home)), { recursive: true });
    writeFileSync(placementFile(home), JSON.stringify({ main: { width: 0, height: 0, x: 300, y: 500, prev_x: 0, prev_y: 0 } }));
    const companion = await launchCompanion(onWayland, { home });
    try {
      expect(await outerPosition(companion)).toEqual({ x: 300, y: 500 });
      await until(async () => (inside(await strip(companion, 'placed'), { x: 300, y: 500 }) ? true : undefined), 'the strip at (300, 500)');
      companion.process.child.kill('SIGTERM');
      expect(await companion.process.exited).toBe(0);
    } finally {
      await companion.stop();
    }
    expect(JSON.parse(readFileSync(placementFile(home), 'utf8')).main).toMatchObject({ x: 300, y: 500, prev_x: 0, prev_y: 0 });
  },
  slow,
);
