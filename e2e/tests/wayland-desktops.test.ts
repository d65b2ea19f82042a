// On the two big Wayland desktops, run headless: GNOME's Mutter, which offers no layer-shell (the
// companion runs there on X11 through Xwayland), and KDE Plasma's KWin, which does (a layer
// surface). On each the strip starts where the placement file says, kept whole on that output,
// above the player's focused window without taking its keyboard, undecorated; it comes back in its
// place and on top when shown again, and writes its place back on the way out.
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { binary, launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { kwinLayer, playerCaption, startKWin } from '../harness/kwin.js';
import { startMutter } from '../harness/mutter.js';
import { start, until } from '../harness/processes.js';

const appId = 'com.starvane.companion';
const title = 'Starvane Companion';
const screen = { width: 1280, height: 800 };
const slow = 240_000;

// The strip as the compositor's own window list shows it.
interface Seen {
  at: { x: number; y: number };
  height: number;
  // Above the player's window.
  onTop: boolean;
  decorated: boolean;
  playerFocused: boolean;
}

interface UnderTest {
  env: NodeJS.ProcessEnv;
  // The start-up line that names the display backend.
  display: RegExp;
  // Undefined while the strip is not shown.
  strip: () => Promise<Seen | undefined>;
  stop: () => Promise<void>;
}

async function onMutter(desktop: Desktop): Promise<UnderTest> {
  const mutter = await startMutter(desktop);
  try {
    const player = await mutter.focusedWindow();
    return {
      env: mutter.env,
      display: /display: X11 through Xwayland \(without layer-shell .*; layer-shell not offered\)/,
      strip: async () => {
        const id = mutter.windowNamed(title);
        const stacking = mutter.stacking();
        if (id === undefined || !stacking.includes(id)) return undefined;
        const geometry = await mutter.geometry(id);
        return {
          at: { x: geometry.x, y: geometry.y },
          height: geometry.height,
          onTop: stacking.indexOf(id) > stacking.indexOf(player),
          decorated: mutter.frameExtents(id).some((extent) => extent > 0),
          playerFocused: mutter.activeWindow() === player,
        };
      },
      stop: mutter.stop,
    };
  } catch (error) {
    await mutter.stop();
    throw error;
  }
}

async function onKWin(desktop: Desktop): Promise<UnderTest> {
  const kwin = await startKWin(desktop);
  try {
    await kwin.focusedWindow();
    return {
      env: kwin.env,
      display: /display: Wayland, as a layer surface \(the compositor offers layer-shell; layer-shell \(zwlr_layer_shell_v1\) offered\)/,
      strip: async () => {
        const windows = await kwin.windows();
        // A layer surface has no title; KWin names it by the program.
        const strip = windows.find((window) => window.resourceClass === 'starvane-companion');
        const player = windows.find((window) => window.caption === playerCaption);
        if (!strip || !player) return undefined;
        return {
          at: { x: strip.x, y: strip.y },
          height: strip.height,
          // KWin stacks by layer first, then by order within a layer.
          onTop: strip.layer === kwinLayer.above && player.layer === kwinLayer.normal,
          decorated: !strip.noBorder,
          playerFocused: player.active,
        };
      },
      stop: kwin.stop,
    };
  } catch (error) {
    await kwin.stop();
    throw error;
  }
}

const placementFile = (home: string) => join(home, 'config', appId, '.window-state.json');

function homeAt(x: number, y: number): string {
  const home = mkdtempSync(join(tmpdir(), 'sv-home-'));
  mkdirSync(dirname(placementFile(home)), { recursive: true });
  writeFileSync(placementFile(home), JSON.stringify({ main: { width: 0, height: 0, x, y, prev_x: 0, prev_y: 0 } }));
  return home;
}

describe.each([
  ['GNOME (Mutter, headless)', onMutter],
  ['KDE Plasma (KWin, headless)', onKWin],
])('%s', (_name, begin) => {
  let desktop: Desktop;
  let underTest: UnderTest;
  let session: Desktop;

  beforeAll(async () => {
    desktop = await startDesktop();
    underTest = await begin(desktop);
    session = { ...desktop, env: underTest.env };
  }, slow);

  afterAll(async () => {
    await underTest?.stop();
    await desktop?.stop();
  });

  const shownAt = (at: { x: number; y: number }, what: string) =>
    until(async () => {
      const seen = await underTest.strip();
      return seen && seen.at.x === at.x && seen.at.y === at.y && seen.onTop ? seen : undefined;
    }, what);

  test(
    'the strip opens in its place above the focused window, undecorated, leaving it the keyboard, and comes back there when shown again',
    async () => {
      const place = { x: 300, y: 120 };
      const home = homeAt(place.x, place.y);
      const companion: Companion = await launchCompanion(session, { home });
      try {
        const seen = await shownAt(place, `the strip at ${JSON.stringify(place)}, on top`);
        expect(seen.decorated).toBe(false);
        // The player's game keeps the keyboard when the companion starts, sign-in form or not.
        expect(seen.playerFocused).toBe(true);
        expect(companion.process.output()).toMatch(underTest.display);
        expect(companion.process.output().match(/display: /g)).toHaveLength(1);

        // Hidden, as to the tray, and shown again from there.
        await companion.invoke('plugin:window|hide', { label: 'main' });
        await until(async () => ((await underTest.strip()) === undefined ? true : undefined), 'the strip to go');
        await companion.invoke('plugin:window|show', { label: 'main' });
        await shownAt(place, 'the strip back in its place, on top');

        // Hidden again and brought back by a second launch, which ends at once.
        await companion.invoke('plugin:window|hide', { label: 'main' });
        await until(async () => ((await underTest.strip()) === undefined ? true : undefined), 'the strip to go again');
        const second = start(binary, [], {
          env: { ...session.env, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') },
        });
        expect(await second.exited).toBe(0);
        await shownAt(place, 'the strip shown by the second launch in its place, on top');

        companion.process.child.kill('SIGTERM');
        expect(await companion.process.exited).toBe(0);
      } finally {
        await companion.stop();
      }
      expect(JSON.parse(readFileSync(placementFile(home), 'utf8')).main).toMatchObject(place);
    },
    slow,
  );

  test(
    'a place that would leave part of the strip past the bottom of its output is kept whole on it',
    async () => {
      const companion = await launchCompanion(session, { home: homeAt(100, 700) });
      try {
        await until(async () => {
          const seen = await underTest.strip();
          return seen && seen.at.x === 100 && seen.at.y + seen.height === screen.height ? true : undefined;
        }, 'the strip at x 100, its bottom on the bottom edge');
      } finally {
        await companion.stop();
      }
    },
    slow,
  );
});
