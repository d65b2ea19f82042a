// On a Wayland compositor with layer-shell (sway, headless): the tray waits quietly for a host,
// since no X11 fallback can exist there; the strip is a layer surface above ordinary windows,
// without a frame, where the placement file puts it, and takes typing while the pointer is over it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, expect, onTestFinished, test } from 'vitest';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startTrayHost } from '../harness/fakes.js';
import { until } from '../harness/processes.js';
import { paintedBox, type Box } from '../harness/screen.js';
import { startBackend } from '../harness/backend.js';
import { pageUi, signIn } from '../harness/session.js';
import { focusedAppId, output, startSway, treeNodes, type Pointer, type Sway } from '../harness/sway.js';

const appId = 'com.starvane.companion';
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

// What is painted over the terminal now.
function painted(name: string): Box | undefined {
  const shot = join(desktop.dir, `${name}.png`);
  sway.screenshot(shot);
  return paintedBox(shot, empty);
}

// What the companion paints over the terminal, once the page has drawn two more frames.
async function strip(companion: Companion, name: string): Promise<Box | undefined> {
  await companion.page.nextFrames();
  return painted(name);
}

const focused = () => focusedAppId(JSON.parse(sway.message('get_tree')));

// The middle of an element of the page, in the page's coordinates.
async function middleOf(companion: Companion, css: string): Promise<{ x: number; y: number }> {
  const box = await pageUi(companion.page).box(css);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Presses on the grip and waits until the strip follows the pointer: the page asks for the drag
// over the bridge once the press has reached it, which a loaded machine takes its time over. Then
// carries it step by step, at a hand's pace, to where `to` says from the press, and lets go there.
// Returns where the strip was at the press.
async function drag(
  companion: Companion,
  pointer: Pointer,
  to: (start: { x: number; y: number }) => { x: number; y: number },
): Promise<{ x: number; y: number }> {
  const from = await outerPosition(companion);
  const grip = await middleOf(companion, '.grip');
  const start = { x: from.x + grip.x, y: from.y + grip.y };
  await pointer.move(start.x, start.y);
  await pointer.press();
  let nudge = 0;
  await until(async () => {
    nudge = nudge === 2 ? 1 : 2; // each try a real motion
    await pointer.move(start.x, start.y + nudge);
    return (await outerPosition(companion)).y === from.y + nudge ? true : undefined;
  }, 'the strip to follow the pointer');
  const end = to(start);
  for (let step = 1; step <= 10; step++) {
    await pointer.move(start.x + ((end.x - start.x) * step) / 10, start.y + ((end.y - start.y) * step) / 10);
    await pause(50);
  }
  await pause(300);
  await pointer.release();
  return from;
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

test(
  'the strip floats above the focused window, is no ordinary window, leaves the focus where it was, and comes back where it was',
  async () => {
    const companion = await launchCompanion(onWayland, { home: newHome() });
    try {
      const at = await outerPosition(companion);
      const box = await until(async () => {
        const seen = await strip(companion, 'on-top');
        return inside(seen, at) ? seen : undefined;
      }, `the strip painted at ${JSON.stringify(at)}`);
      expect(box.y).toBeLessThan(at.y + 60);

      expect([...treeNodes(JSON.parse(sway.message('get_tree')))].map((node) => node.name)).not.toContain('Starvane Companion');

      // Started with the session, it leaves the keyboard with the window that had it.
      expect(focused()).toBe('sv-terminal');
      expect(companion.process.output()).toMatch(/display: Wayland, as a layer surface \(the compositor offers layer-shell; layer-shell \(zwlr_layer_shell_v1\) offered\)/);

      // Unpinned, ordinary windows cover it; pinned again, it is back on top.
      await companion.invoke('plugin:window|set_always_on_top', { label: 'main', value: false });
      await until(async () => ((await strip(companion, 'below')) === undefined ? true : undefined), 'the terminal to cover the strip');
      await companion.invoke('plugin:window|set_always_on_top', { label: 'main', value: true });
      await until(async () => (inside(await strip(companion, 'on-top-again'), at) ? true : undefined), 'the strip on top again');

      // Hidden, as to the tray, and shown again: back in its place, on top. A hidden page draws no
      // frames, so that screenshot does not wait for any.
      await companion.invoke('plugin:window|hide', { label: 'main' });
      await until(() => (painted('hidden') === undefined ? true : undefined), 'the strip to go');
      await companion.invoke('plugin:window|show', { label: 'main' });
      await until(async () => (inside(await strip(companion, 'shown-again'), at) ? true : undefined), 'the strip back in its place');
    } finally {
      await companion.stop();
    }
  },
  slow,
);

test(
  'the keyboard is the strip\'s while the pointer is over it: the sign-in form takes typing, and the window beneath gets it back',
  async () => {
    const companion = await launchCompanion(onWayland, { home: newHome() });
    try {
      const ui = pageUi(companion.page);
      await ui.shown('input[type="email"]', 'the login view');
      const at = await outerPosition(companion);
      await until(async () => (inside(await strip(companion, 'login'), at) ? true : undefined), 'the strip painted');
      const field = await middleOf(companion, 'input[type="email"]');
      const pointer = await sway.pointer();
      onTestFinished(() => pointer.stop());
      await pointer.move(at.x + field.x, at.y + field.y);
      await pointer.click();
      await until(() => (focused() !== 'sv-terminal' ? true : undefined), 'the strip to take the keyboard');
      // A pause after wtype hands over its keymap, before the first key, so that key is not lost.
      execFileSync('wtype', ['-s', '300', 'pilot@example.test'], { env: sway.env });
      await until(async () => ((await ui.property('input[type="email"]', 'value')) === 'pilot@example.test' ? true : undefined), 'the typed address');

      await pointer.move(output.width - 100, output.height - 100);
      await until(() => (focused() === 'sv-terminal' ? true : undefined), 'the terminal to get the keyboard back');
    } finally {
      await companion.stop();
    }
  },
  slow,
);

test(
  'dragged by its grip, the strip moves, grows and shrinks with its panel, and opens there next time',
  async () => {
    const backend = await startBackend();
    const home = newHome();
    try {
      const first = await launchCompanion(onWayland, { home });
      let moved: { x: number; y: number };
      try {
        await signIn(first.page);
        const pointer = await sway.pointer();
        onTestFinished(() => pointer.stop());
        const from = await drag(first, pointer, (start) => ({ x: start.x - 150, y: start.y + 200 }));
        moved = await until(async () => {
          const at = await outerPosition(first);
          return Math.abs(at.x - (from.x - 150)) <= 2 && Math.abs(at.y - (from.y + 200)) <= 2 ? at : undefined;
        }, 'the strip 150 px left and 200 px down');
        await pointer.stop();
        const bar = await strip(first, 'dragged');
        expect(inside(bar, moved)).toBe(true);

        // The strip grows with the panel below the bar and shrinks back when it closes.
        const ui = pageUi(first.page);
        await ui.click('button[title="Pilot & ship status"]');
        await ui.shown('.status-pill');
        await until(async () => ((await strip(first, 'panel'))!.height > bar!.height + 40 ? true : undefined), 'the strip to grow');
        await ui.click('button[title="Pilot & ship status"]');
        await until(async () => ((await strip(first, 'bar-again'))!.height === bar!.height ? true : undefined), 'the strip to shrink back');
      } finally {
        await first.stop();
      }
      const again = await launchCompanion(onWayland, { home });
      try {
        expect(await outerPosition(again)).toEqual(moved);
      } finally {
        await again.stop();
      }
    } finally {
      await backend.close();
    }
  },
  slow,
);

test(
  'it opens where the placement file says and writes its place there on the way out',
  async () => {
    const home = newHome();
    mkdirSync(dirname(placementFile(home)), { recursive: true });
    writeFileSync(placementFile(home), JSON.stringify({ main: { width: 0, height: 0, x: 300, y: 300, prev_x: 0, prev_y: 0 } }));
    const companion = await launchCompanion(onWayland, { home });
    try {
      expect(await outerPosition(companion)).toEqual({ x: 300, y: 300 });
      await until(async () => (inside(await strip(companion, 'placed'), { x: 300, y: 300 }) ? true : undefined), 'the strip at (300, 300)');
      companion.process.child.kill('SIGTERM');
      expect(await companion.process.exited).toBe(0);
    } finally {
      await companion.stop();
    }
    expect(JSON.parse(readFileSync(placementFile(home), 'utf8')).main).toMatchObject({ x: 300, y: 300, prev_x: 0, prev_y: 0 });
  },
  slow,
);

// Last in this file: it leaves a second output behind.
test(
  'a drag released outside the strip gives the keyboard back: typing goes to the window beneath',
  async () => {
    const backend = await startBackend();
    try {
      const companion = await launchCompanion(onWayland, { home: newHome() });
      try {
        await signIn(companion.page);
        // The pointer goes on to a second output while the strip stays whole on its own, held at
        // the edge; the release is over the empty second output. That output must not take the
        // focus when the pointer reaches it: the terminal keeps it unless the strip takes it.
        const layoutWidth = await sway.secondOutput();
        sway.message('command', 'focus_follows_mouse no');
        const pointer = await sway.pointer(layoutWidth, output.height);
        onTestFinished(() => pointer.stop());
        const from = await drag(companion, pointer, (start) => ({ x: output.width + 300, y: start.y + 100 }));
        const held = await until(async () => {
          const at = await outerPosition(companion);
          return at.x === output.width - 400 && at.y === from.y + 100 ? at : undefined;
        }, 'the strip held at the right edge of its output, 100 px down');

        // The strip repaints (sway 1.7 hands a surface that asks for the keyboard the keyboard at
        // each commit), then the player types: the keys reach the terminal's shell.
        await strip(companion, 'held-at-edge');
        expect(focused()).toBe('sv-terminal');
        const typed = join(mkdtempSync(join(tmpdir(), 'sv-typed-')), 'typed');
        execFileSync('wtype', ['-s', '300', `touch ${typed}`, '-k', 'Return'], { env: sway.env });
        await until(() => (existsSync(typed) ? true : undefined), 'the terminal to run what was typed');
        expect(focused()).toBe('sv-terminal');
        expect(await outerPosition(companion)).toEqual(held);
      } finally {
        await companion.stop();
      }
    } finally {
      await backend.close();
    }
  },
  slow,
);
