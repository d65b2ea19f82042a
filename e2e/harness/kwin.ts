// A headless KWin, KDE Plasma's compositor, on the test desktop's session bus. It offers layer-shell,
// so the companion runs there as a native Wayland layer surface. Its window list is read by a KWin
// script loaded over D-Bus, which writes what it sees to KWin's log.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Desktop } from './desktop.js';
import { start, until, type Running } from './processes.js';

export const kwinOutput = { width: 1280, height: 800 };

// KWin's stacking layers, bottom to top, as its scripts number them.
export const kwinLayer = { normal: 2, above: 4 } as const;

export interface KWinWindow {
  caption: string;
  resourceClass: string;
  active: boolean;
  layer: number;
  stackingOrder: number;
  x: number;
  y: number;
  width: number;
  height: number;
  noBorder: boolean;
  normalWindow: boolean;
}

export interface KWin {
  env: NodeJS.ProcessEnv;
  // Starts an ordinary Wayland window and waits until it has the focus.
  focusedWindow: () => Promise<void>;
  // Every window KWin manages or shows, layer surfaces included.
  windows: () => Promise<KWinWindow[]>;
  stop: () => Promise<void>;
}

export const playerCaption = 'sv-player';

export async function startKWin(desktop: Desktop): Promise<KWin> {
  const dir = mkdtempSync(join(tmpdir(), 'sv-kwin-'));
  // The installed binary carries the file capability cap_sys_resource, which a process without
  // that capability in its bounding set is not allowed to execute; a copy carries none.
  const program = join(dir, 'kwin_wayland');
  copyFileSync('/usr/bin/kwin_wayland', program);
  const name = 'wayland-sv';
  const env: NodeJS.ProcessEnv = {
    ...desktop.env,
    HOME: dir, // KWin writes its kwinrc there
    XDG_RUNTIME_DIR: dir,
    // What scripts print reaches KWin's log, where windows() reads it.
    QT_LOGGING_RULES: 'qml.debug=true',
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const kwin = start(program, ['--virtual', '--width', String(kwinOutput.width), '--height', String(kwinOutput.height), '--socket', name, '--no-lockscreen', '--no-global-shortcuts', '--no-kactivities'], { env });
  const running: Running[] = [kwin];
  const stop = async () => {
    for (const process of running.reverse()) await process.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await until(() => existsSync(join(dir, name)) || undefined, `KWin's Wayland socket; KWin said:\n${kwin.output()}`);
    const clients: NodeJS.ProcessEnv = { ...desktop.env, WAYLAND_DISPLAY: join(dir, name) };
    delete clients.DISPLAY;
    delete clients.GDK_BACKEND;
    const kwinCall = (path: string, method: string, ...args: string[]) =>
      execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.kde.KWin', path, method, ...args], {
        env: clients,
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'pipe'],
      });
    await until(() => kwinCall('/Scripting', 'org.freedesktop.DBus.Peer.Ping') !== undefined || undefined, "KWin's scripting on the bus");

    let queries = 0;
    const windows = async (): Promise<KWinWindow[]> => {
      const marker = `sv-windows-${++queries}`;
      const script = join(dir, `${marker}.qml`);
      const fields = ['caption', 'resourceClass', 'active', 'layer', 'stackingOrder', 'x', 'y', 'width', 'height', 'noBorder', 'normalWindow'];
      writeFileSync(
        script,
        `import QtQuick 2.0
import org.kde.kwin 3.0
Item {
  Component.onCompleted: {
    // A list property, not an array: indexed, without map.
    var seen = [];
    for (var i = 0; i < workspace.clients.length; i++) {
      var w = workspace.clients[i], one = {};
      ${JSON.stringify(fields)}.forEach(function (field) { one[field] = typeof w[field] === 'object' ? String(w[field]) : w[field]; });
      seen.push(one);
    }
    console.log("${marker} " + JSON.stringify(seen));
  }
}
`,
      );
      const id = /int32 (\d+)/.exec(kwinCall('/Scripting', 'org.kde.kwin.Scripting.loadDeclarativeScript', `string:${script}`, `string:${marker}`))?.[1];
      if (id === undefined) throw new Error('KWin did not load the window-list script');
      try {
        kwinCall(`/${id}`, 'org.kde.kwin.Script.run');
        const line = await until(() => kwin.output().split('\n').find((text) => text.includes(`${marker} `)), `the window list from KWin; KWin said:\n${kwin.output().slice(-2000)}`);
        return JSON.parse(line.slice(line.indexOf(`${marker} `) + marker.length + 1)) as KWinWindow[];
      } finally {
        kwinCall('/Scripting', 'org.kde.kwin.Scripting.unloadScript', `string:${marker}`);
      }
    };
    return {
      env: clients,
      focusedWindow: async () => {
        // A GTK dialog, as an ordinary Wayland window.
        running.push(start('zenity', ['--info', `--title=${playerCaption}`, "--text=the player's game"], { env: clients }));
        await until(async () => ((await windows()).some((w) => w.caption === playerCaption && w.active) ? true : undefined), "the player's window to have the focus");
      },
      windows,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
