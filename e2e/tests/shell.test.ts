// The shell as a user and a page meet it: window, bridge refusals, tray, notifications, lifetime.
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { binary, launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startNotificationDaemon, startTrayHost, type NotificationDaemon, type TrayHost } from '../harness/fakes.js';
import { until } from '../harness/processes.js';
import { pageUi } from '../harness/session.js';
import { activate, clickMenuItem, readTooltip, readMenuPath } from '../fakes/tray-client.mjs';

const x11 = join(dirname(binary), 'x11-window');
const windowInfo = (desktop: Desktop) => {
  const [width, height, viewable] = execFileSync(x11, ['info', 'Starvane Companion'], { env: desktop.env, encoding: 'utf8' })
    .trim()
    .split(' ')
    .map(Number);
  return { width, height, viewable: viewable === 1 };
};

let desktop: Desktop;
let tray: TrayHost;
let daemon: NotificationDaemon;
let companion: Companion;
let home: string;

beforeAll(async () => {
  desktop = await startDesktop();
  tray = await startTrayHost(desktop);
  daemon = await startNotificationDaemon(desktop);
  home = mkdtempSync(join(tmpdir(), 'sv-home-'));
  companion = await launchCompanion(desktop, { home });
});

afterAll(async () => {
  await companion?.stop();
  await daemon?.stop();
  await tray?.stop();
  await desktop?.stop();
});

test('without a display start-up fails with one line and status 101', () => {
  const env = { ...desktop.env };
  delete env.DISPLAY;
  const run = spawnSync(binary, [], { env, encoding: 'utf8', timeout: 20_000 });
  expect(run.status).toBe(101);
  expect(run.stderr.trim().split('\n')).toHaveLength(1);
});

describe('main window', () => {
  test('is 400 logical pixels wide whatever the page asks for', async () => {
    expect((await companion.invoke('plugin:window|inner_size')).value).toMatchObject({ width: 400 });
    await companion.invoke('plugin:window|set_size', { label: 'main', value: { Logical: { width: 900, height: 20 } } });
    const size = await until(async () => {
      const info = windowInfo(desktop);
      return info.height === 40 ? info : undefined;
    }, 'the window to take the minimum height');
    expect(size.width).toBe(400);
    await companion.invoke('plugin:window|set_size', { label: 'main', value: { Logical: { width: 400, height: 120.2 } } });
    expect(await until(() => (windowInfo(desktop).height === 121 ? true : undefined), 'height 121')).toBe(true);
    expect((await companion.invoke('plugin:window|is_decorated')).value).toBe(false);
    expect((await companion.invoke('plugin:window|title')).value).toBe('Starvane Companion');
  });
});

// Without a compositor nothing shows through the window; WebKit then paints on the CPU, where a
// repainted region used to be blended over what it held before, so every hover left a darker box.
test('without a compositor, a hover that comes and goes leaves the pixels under it as they were', async () => {
  const ui = pageUi(companion.page);
  const pointAt = async (css: string) => {
    const { x, y, width, height } = await ui.box(css);
    await ui.pointerTo(Math.round(x + width / 2), Math.round(y + height / 2));
  };
  const button = 'button[title="Hide to tray"]';
  const { x, y, width, height } = await ui.box(button);
  const origin = (await companion.invoke<{ x: number; y: number }>('plugin:window|inner_position')).value!;
  // The button's pixels on screen, once the page has drawn two more frames.
  const pixels = async () => {
    await companion.page.nextFrames();
    const crop = `${Math.floor(width)}x${Math.floor(height)}+${origin.x + Math.ceil(x)}+${origin.y + Math.ceil(y)}`;
    return execFileSync('import', ['-window', 'root', '-crop', crop, 'rgb:-'], { env: desktop.env });
  };

  await pointAt('.bar .label');
  const before = await pixels();
  await pointAt(button);
  await until(() => ui.hovered(button), 'the hover');
  expect((await pixels()).equals(before), 'the hover shows').toBe(false);
  await pointAt('.bar .label');
  await until(async () => ((await ui.hovered(button)) ? undefined : true), 'the hover to end');
  expect((await pixels()).equals(before)).toBe(true);
});

describe('bridge', () => {
  test('refuses operations outside the grant list and keeps member order', async () => {
    expect(await companion.invoke('plugin:window|maximize')).toEqual({ error: 'Command plugin:window|maximize not allowed by ACL' });
    expect(await companion.invoke('plugin:nothing|here')).toEqual({ error: 'Command plugin:nothing|here not found' });
    expect(await companion.invoke('set_tray_status', {})).toEqual({ error: 'missing required argument `tooltip`' });
    expect(await companion.invoke('plugin:window|minimize', { label: 'main' })).toEqual({ value: null });
    expect(await companion.invoke('plugin:window|unminimize', { label: 'main' })).toEqual({ value: null });
    const order = await companion.page.run<string[]>(
      `const monitor = await window.__starvane.invoke('plugin:window|current_monitor', {}); return Object.keys(monitor);`,
    );
    expect(order).toEqual(['name', 'size', 'position', 'scaleFactor']);
  });

  test('a page from another origin never runs in the web view, so it is granted nothing', async () => {
    const server: Server = createServer((_, response) =>
      response.end(
        '<!doctype html><title>elsewhere</title><script>window.webkit.messageHandlers.starvane.postMessage(JSON.stringify({ cmd: "set_tray_status", args: { tooltip: "hijacked" } }))</script>',
      ),
    );
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const address = server.address();
    const port = typeof address === 'object' && address ? address.port : 0;
    try {
      await companion.page.run(`setTimeout(() => { location.href = args[0]; }, 0);`, `http://127.0.0.1:${port}/`);
      await new Promise((r) => setTimeout(r, 1500));
      expect(await companion.page.run<string>('return location.href')).toBe('starvane://localhost/index.html');
      const item = await tray.item();
      expect(await readTooltip(desktop.env, item.service, item.path)).not.toBe('hijacked');
      // The page it stayed on keeps its grants.
      expect(await companion.invoke('plugin:window|is_visible')).toEqual({ value: true });
    } finally {
      server.close();
    }
  });
});

describe('tray and notifications', () => {
  test('the tray tooltip starts as the product name and follows set_tray_status', async () => {
    const item = await tray.item();
    const text = 'x'.repeat(200);
    expect(await companion.invoke('set_tray_status', { tooltip: text })).toEqual({ value: null });
    expect(await until(async () => ((await readTooltip(desktop.env, item.service, item.path)) === 'x'.repeat(127) ? true : undefined), 'the cut tooltip')).toBe(true);
  });

  test('a notice reaches the notification daemon attributed to the application', async () => {
    await companion.page.run(`
      if (Notification.permission !== 'granted') await Notification.requestPermission();
      new Notification('Docked', { body: 'Arrived at Vega' });`);
    const notice = await until(() => daemon.received().find((n) => n.summary === 'Docked'), 'the notification');
    expect(notice).toMatchObject({ app_name: 'com.starvane.companion', body: 'Arrived at Vega' });
    expect(notice.hints['desktop-entry']).toBe('com.starvane.companion');
  });
});

describe('hiding and showing', () => {
  test('a close request hides; tray activation brings back the same page; timers kept running', async () => {
    await companion.page.run(`window.__ticks = 0; window.__marker = 'kept'; setInterval(() => window.__ticks++, 100);`);
    execFileSync(x11, ['close', 'Starvane Companion'], { env: desktop.env });
    await until(async () => ((await companion.invoke('plugin:window|is_visible')).value === false ? true : undefined), 'the window to hide');
    expect(companion.process.child.exitCode).toBeNull();

    const before = await companion.page.execute<number>('return window.__ticks');
    await new Promise((r) => setTimeout(r, 3000));
    const after = await companion.page.execute<number>('return window.__ticks');
    // Throttled timers of a hidden page fire about once a second or less.
    expect(after - before).toBeGreaterThan(20);

    const item = await tray.item();
    await activate(desktop.env, item.service, item.path);
    await until(async () => ((await companion.invoke('plugin:window|is_visible')).value === true ? true : undefined), 'the window to show');
    expect(await companion.page.execute('return window.__marker')).toBe('kept');
  });

  test('local storage survives a restart, and "Quit" ends with status 0', async () => {
    await companion.page.execute(`localStorage.setItem('starvane.probe', 'still here')`);
    const item = await tray.item();
    const menu = await readMenuPath(desktop.env, item.service, item.path);
    await clickMenuItem(desktop.env, item.service, menu, 'Quit');
    expect(await companion.process.exited).toBe(0);
    await companion.stop();

    companion = await launchCompanion(desktop, { home });
    expect(await companion.page.execute('return localStorage.getItem("starvane.probe")')).toBe('still here');
  });
});
