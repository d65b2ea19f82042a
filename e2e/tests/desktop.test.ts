// Living on the desktop: one copy per user, the window where the user left it, launch at login.
// Runs under a real window manager (openbox) so that placement, moves and focus are the desktop's.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, appendFileSync, writeFileSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startBackend, type Backend } from '../harness/backend.js';
import { binary, launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startTrayHost, type TrayHost } from '../harness/fakes.js';
import { start, until, type Running } from '../harness/processes.js';
import { pageUi, signIn } from '../harness/session.js';
import { activate, clickMenuItem, readMenuPath } from '../fakes/tray-client.mjs';

const appId = 'com.starvane.companion';
const title = 'Starvane Companion';
const x11 = join(dirname(binary), 'x11-window');
const slow = 240_000;

let backend: Backend;
let desktop: Desktop;
let tray: TrayHost;

beforeAll(async () => {
  backend = await startBackend();
  desktop = await startDesktop();
  await desktop.windowManager();
  tray = await startTrayHost(desktop);
});

afterAll(async () => {
  await tray?.stop();
  await desktop?.stop();
  await backend?.close();
});

const newHome = () => mkdtempSync(join(tmpdir(), 'sv-home-'));
const homeEnv = (home: string): NodeJS.ProcessEnv => ({
  ...desktop.env,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CONFIG_HOME: join(home, 'config'),
  XDG_CACHE_HOME: join(home, 'cache'),
});
const placementFile = (home: string) => join(home, 'config', appId, '.window-state.json');
const autostartFile = (home: string) => join(home, 'config', 'autostart', `${appId}.desktop`);
const socketFile = () => join(desktop.dir, `${appId}.sock`);

// A launch by hand, as from a menu or a terminal: no test driver attached.
function launchPlain(home: string, options: { cwd?: string; program?: string } = {}): Running {
  for (const dir of ['data', 'config', 'cache']) mkdirSync(join(home, dir), { recursive: true });
  return start(options.program ?? binary, [], { env: homeEnv(home), cwd: options.cwd });
}

async function exitStatus(running: Running, timeoutMs = 30_000): Promise<number | null | 'running'> {
  const timer = new Promise<'running'>((resolve) => setTimeout(() => resolve('running'), timeoutMs));
  return Promise.race([running.exited, timer]);
}

const flag = async (companion: Companion, name: string) => (await companion.invoke<boolean>(`plugin:window|${name}`)).value;
const flagBecomes = (companion: Companion, name: string, expected: boolean) =>
  until(async () => ((await flag(companion, name)) === expected ? true : undefined), `${name} to be ${expected}`);

async function outerPosition(companion: Companion): Promise<{ x: number; y: number }> {
  return (await companion.invoke<{ x: number; y: number }>('plugin:window|outer_position')).value!;
}

async function quitFromTray(companion: Companion): Promise<void> {
  const item = await tray.latest();
  const menu = await readMenuPath(desktop.env, item.service, item.path);
  await clickMenuItem(desktop.env, item.service, menu, 'Quit');
  expect(await exitStatus(companion.process)).toBe(0);
  await companion.stop();
}

// Presses on the bar's grip and drags it with the real pointer; the window manager moves the
// window, as it does for a user. The place is well inside the screen, where the window manager
// leaves the window alone when the page changes its height.
async function dragWindowTo(companion: Companion, x: number, y: number): Promise<void> {
  // On a busy machine the page may still be drawing its bar when the window is up.
  const grip = await until(() =>
    companion.page.execute<{ x: number; y: number } | null>(`
      const grip = document.querySelector('.grip');
      if (!grip) return null;
      const box = grip.getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`).then(
      (found) => found ?? undefined,
    ),
  'the bar\'s grip');
  const origin = await outerPosition(companion);
  const [dx, dy] = [x - origin.x, y - origin.y];
  const xdotool = (...args: string[]) => execFileSync('xdotool', args, { env: desktop.env });
  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
  xdotool('mousemove', String(origin.x + grip.x), String(origin.y + grip.y));
  await pause(200);
  xdotool('mousedown', '1');
  await pause(500);
  for (let step = 1; step <= 10; step++) {
    xdotool('mousemove', String(origin.x + grip.x + (dx * step) / 10), String(origin.y + grip.y + (dy * step) / 10));
    await pause(50);
  }
  await pause(300);
  xdotool('mouseup', '1');
  await until(async () => {
    const now = await outerPosition(companion);
    return Math.abs(now.x - x) <= 2 && Math.abs(now.y - y) <= 2 ? true : undefined;
  }, 'the window to follow the drag');
}

let defaultPlace: { x: number; y: number } | undefined;

describe('one copy per user', () => {
  test(
    'a launch while the window is hidden ends with 0, makes nothing, and the window shows and takes focus',
    async () => {
      const home = newHome();
      const companion = await launchCompanion(desktop, { home });
      try {
        execFileSync(x11, ['close', title], { env: desktop.env });
        await flagBecomes(companion, 'is_visible', false);

        // A second launch with folders of its own, so that anything it made would show there.
        const elsewhere = newHome();
        const second = launchPlain(elsewhere, { cwd: elsewhere });
        expect(await exitStatus(second)).toBe(0);
        await flagBecomes(companion, 'is_visible', true);
        await flagBecomes(companion, 'is_focused', true);
        expect(readdirSync(elsewhere, { recursive: true }).filter((name) => !['data', 'config', 'cache'].includes(String(name)))).toEqual([]);
        expect(companion.process.child.exitCode).toBeNull();

        // A minimised window comes back too.
        await companion.invoke('plugin:window|minimize', { label: 'main' });
        await flagBecomes(companion, 'is_minimized', true);
        expect(await exitStatus(launchPlain(elsewhere))).toBe(0);
        await flagBecomes(companion, 'is_minimized', false);
        expect(await flag(companion, 'is_visible')).toBe(true);
      } finally {
        await companion.stop();
      }
    },
    slow,
  );

  test(
    'after the running copy is killed, the next launch starts normally and is the running copy',
    async () => {
      const home = newHome();
      const killed = await launchCompanion(desktop, { home });
      killed.process.child.kill('SIGKILL');
      await killed.process.exited;
      await killed.stop();
      expect(existsSync(socketFile())).toBe(true); // left behind by the crash

      const next = await launchCompanion(desktop, { home });
      try {
        expect(await flag(next, 'is_visible')).toBe(true);
        execFileSync(x11, ['close', title], { env: desktop.env });
        await flagBecomes(next, 'is_visible', false);
        expect(await exitStatus(launchPlain(home))).toBe(0);
        await flagBecomes(next, 'is_visible', true);
      } finally {
        await next.stop();
      }
    },
    slow,
  );
});

describe('hiding and showing', () => {
  // The window hides under the pointer that clicked its ✕; the crossing that follows arrives for a
  // window no longer shown and is dropped, so unless the page is told, it keeps the ✕ hovered and
  // shows it so when the window comes back somewhere the pointer is not.
  test(
    'hidden with ✕ and shown from the tray, the ✕ is no longer drawn as hovered',
    async () => {
      const companion = await launchCompanion(desktop, { home: newHome() });
      const button = 'button[title="Hide to tray"]';
      const ui = pageUi(companion.page);
      const xdotool = (...args: string[]) => execFileSync('xdotool', args, { env: desktop.env });
      try {
        // Aimed again on every try: the window may still be settling into its place.
        await until(async () => {
          const { x, y, width, height } = await ui.box(button);
          const origin = (await companion.invoke<{ x: number; y: number }>('plugin:window|inner_position')).value!;
          xdotool('mousemove', String(Math.round(origin.x + x + width / 2)), String(Math.round(origin.y + y + height / 2)));
          return (await ui.hovered(button)) || undefined;
        }, 'the hover');
        xdotool('click', '1');
        await flagBecomes(companion, 'is_visible', false);
        xdotool('mousemove', '5', '795');

        const item = await tray.latest();
        await activate(desktop.env, item.service, item.path);
        await flagBecomes(companion, 'is_visible', true);
        await companion.page.nextFrames();
        expect(await ui.hovered(button)).toBe(false);
      } finally {
        await companion.stop();
      }
    },
    slow,
  );
});

describe('window placement', () => {
  test(
    'moved like a user, quit from the tray, started again: it opens where it was left',
    async () => {
      const home = newHome();
      const first = await launchCompanion(desktop, { home });
      let moved: { x: number; y: number };
      try {
        defaultPlace = await outerPosition(first);
        await dragWindowTo(first, 100, 200);
        moved = await outerPosition(first);
      } finally {
        await quitFromTray(first);
      }
      const saved = JSON.parse(readFileSync(placementFile(home), 'utf8'));
      expect(Object.keys(saved)).toEqual(['main']);
      expect(saved.main).toEqual({
        width: 0,
        height: 0,
        x: moved.x,
        y: moved.y,
        prev_x: expect.any(Number),
        prev_y: expect.any(Number),
        maximized: false,
        visible: true,
        decorated: true,
        fullscreen: false,
      });
      expect(readFileSync(placementFile(home), 'utf8')).toContain('\n  "main": {\n    "width": 0,');

      const again = await launchCompanion(desktop, { home });
      try {
        await until(async () => {
          const at = await outerPosition(again);
          return at.x === moved.x && at.y === moved.y ? true : undefined;
        }, `the window at ${JSON.stringify(moved)}`);
      } finally {
        await again.stop();
      }
    },
    slow,
  );

  test(
    'a saved point off every monitor opens at the default place',
    async () => {
      expect(defaultPlace).toBeDefined();
      const home = newHome();
      mkdirSync(dirname(placementFile(home)), { recursive: true });
      writeFileSync(placementFile(home), JSON.stringify({ main: { x: 5000, y: 5000, prev_x: 4000, prev_y: 4000 } }));
      const companion = await launchCompanion(desktop, { home });
      try {
        // Give a restoring move time to land, were there one.
        await new Promise((r) => setTimeout(r, 1000));
        expect(await outerPosition(companion)).toEqual(defaultPlace);
      } finally {
        await companion.stop();
      }
    },
    slow,
  );

  test(
    'SIGTERM, as a session ends, saves the position',
    async () => {
      const home = newHome();
      const companion = await launchCompanion(desktop, { home });
      let moved: { x: number; y: number };
      try {
        // Moved as a user moves it, so the window manager reports the move like any other.
        await dragWindowTo(companion, 220, 130);
        moved = await outerPosition(companion);
        companion.process.child.kill('SIGTERM');
        expect(await exitStatus(companion.process)).toBe(0);
      } finally {
        await companion.stop();
      }
      expect(JSON.parse(readFileSync(placementFile(home), 'utf8')).main).toMatchObject(moved);
    },
    slow,
  );
});

describe('launch at login', () => {
  test(
    'enable, switched off by the user, enable, disable, disable again',
    async () => {
      const home = newHome();
      const companion = await launchCompanion(desktop, { home });
      try {
        const call = (op: string) => companion.invoke(`plugin:autostart|${op}`);
        expect(await call('is_enabled')).toEqual({ value: false });
        expect(await call('enable')).toEqual({ value: null });
        expect(readFileSync(autostartFile(home), 'utf8')).toBe(
          `[Desktop Entry]\nType=Application\nName=Starvane Companion\nExec=${binary}\nIcon=${appId}\nX-GNOME-Autostart-enabled=true\n`,
        );
        const validation = spawnSync('desktop-file-validate', [autostartFile(home)], { encoding: 'utf8' });
        expect(validation.status).toBe(0);
        expect(validation.stdout + validation.stderr).toBe('');
        expect(await call('is_enabled')).toEqual({ value: true });

        appendFileSync(autostartFile(home), 'Hidden=true\n');
        expect(await call('is_enabled')).toEqual({ value: false });
        expect(await call('enable')).toEqual({ value: null });
        expect(await call('is_enabled')).toEqual({ value: true });
        expect(readFileSync(autostartFile(home), 'utf8')).not.toContain('Hidden');

        expect(await call('disable')).toEqual({ value: null });
        expect(existsSync(autostartFile(home))).toBe(false);
        expect(await call('is_enabled')).toEqual({ value: false });
        expect(await call('disable')).toEqual({ error: 'No such file or directory' });
      } finally {
        await companion.stop();
      }
    },
    slow,
  );

  test(
    "the menu's launch-at-startup box shows the entry's real state and changes it",
    async () => {
      const home = newHome();
      const companion = await launchCompanion(desktop, { home });
      const ui = pageUi(companion.page);
      const box = '.autostart input[type="checkbox"]';
      const boxReads = (checked: boolean) =>
        until(async () => ((await ui.property<boolean>(box, 'checked')) === checked ? true : undefined), `the box to read ${checked}`);
      try {
        await signIn(companion.page);
        // Registered before the view starts: the box reads it at start.
        expect(await companion.invoke('plugin:autostart|enable')).toEqual({ value: null });
        await companion.page.navigate('starvane://localhost/index.html');
        await ui.shown('.bar-gold', 'the bar after reloading');
        await ui.click('button[title="More"]');
        await boxReads(true);

        await ui.click(box);
        await boxReads(false);
        expect(existsSync(autostartFile(home))).toBe(false);
        await ui.click(box);
        await boxReads(true);
        expect(existsSync(autostartFile(home))).toBe(true);
      } finally {
        await companion.stop();
      }
    },
    slow,
  );

  test(
    'a real autostart runner starts the companion from the entry it wrote',
    async () => {
      // Installed in a folder whose name needs quoting on the Exec line.
      const home = newHome();
      const installed = join(mkdtempSync(join(tmpdir(), 'sv-install-')), 'Star Vane', 'starvane-companion');
      mkdirSync(dirname(installed), { recursive: true });
      copyFileSync(binary, installed);
      execFileSync('chmod', ['755', installed]);

      const writer = await launchCompanion(desktop, { home, binary: installed });
      try {
        expect(await writer.invoke('plugin:autostart|enable')).toEqual({ value: null });
      } finally {
        await quitFromTray(writer);
      }
      expect(readFileSync(autostartFile(home), 'utf8')).toContain(`Exec="${installed}"\n`);

      // The session's runner, limited to this user's autostart folder.
      const runner = spawnSync('dex', ['--autostart', '--search-paths', dirname(autostartFile(home))], {
        env: homeEnv(home),
        encoding: 'utf8',
        timeout: 20_000,
      });
      expect(runner.status).toBe(0);
      const pid = await until(() => {
        const found = spawnSync('xdotool', ['search', '--name', `^${title}$`, 'getwindowpid'], { env: desktop.env, encoding: 'utf8' });
        const first = found.stdout.trim().split('\n')[0];
        return found.status === 0 && first ? Number(first) : undefined;
      }, 'the window of the companion the runner started', 60_000);
      try {
        expect(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]).toBe(installed);
      } finally {
        process.kill(pid, 'SIGKILL');
        await until(() => (existsSync(`/proc/${pid}`) ? undefined : true), 'the started companion to end');
      }
    },
    slow,
  );
});
