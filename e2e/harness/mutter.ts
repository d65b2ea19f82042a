// A headless Mutter, GNOME's compositor, on the test desktop's session bus. It offers no layer-shell,
// so the companion runs there on X11 through Xwayland, which Mutter starts itself; the window list
// and the focus are read from what Mutter, as the X11 window manager, publishes on the root window.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Desktop } from './desktop.js';
import { start, until, type Running } from './processes.js';

export const mutterOutput = { width: 1280, height: 800 };

export interface Mutter {
  // For the companion and other clients: WAYLAND_DISPLAY, and Mutter's own X display.
  env: NodeJS.ProcessEnv;
  // Starts an X11 window and waits until it has the focus; its window id.
  focusedWindow: () => Promise<number>;
  // The focused window's id, 0 for none.
  activeWindow: () => number;
  // Top-level X11 windows, bottom to top, as Mutter stacks them.
  stacking: () => number[];
  // The id of the window with this title.
  windowNamed: (title: string) => number | undefined;
  // Where the window is on the screen, and its size.
  geometry: (window: number) => Promise<{ x: number; y: number; width: number; height: number }>;
  // Left, right, top and bottom of the frame Mutter draws around it.
  frameExtents: (window: number) => number[];
  stop: () => Promise<void>;
}

const ids = (text: string) => [...text.matchAll(/0x[0-9a-f]+/g)].map((match) => Number.parseInt(match[0], 16));

export async function startMutter(desktop: Desktop): Promise<Mutter> {
  const dir = mkdtempSync(join(tmpdir(), 'sv-mutter-'));
  const name = 'wayland-sv';
  const command = ['mutter', '--headless', '--wayland', '--virtual-monitor', `${mutterOutput.width}x${mutterOutput.height}`, '--wayland-display', name, '--sm-disable'];
  // Mutter refuses to start Xwayland unless the shared socket folder is writable by all (mode 1777),
  // which an X server started as root may have left otherwise; a private one serves, since clients
  // reach Xwayland through its abstract socket.
  const shared = '/tmp/.X11-unix';
  const writable = !existsSync(shared) || (statSync(shared).mode & 0o1777) === 0o1777;
  const argv = writable
    ? command
    : ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', `mount -t tmpfs -o mode=1777 none ${shared} && exec "$@"`, 'sh', ...command];
  const env: NodeJS.ProcessEnv = { ...desktop.env, HOME: dir, XDG_RUNTIME_DIR: dir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const mutter = start(argv[0]!, argv.slice(1), { env });
  const running: Running[] = [mutter];
  const stop = async () => {
    for (const process of running.reverse()) await process.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const display = await until(() => /Using public X11 display (:\d+)/.exec(mutter.output())?.[1], `Mutter's X display; Mutter said:\n${mutter.output()}`);
    const auth = await until(() => readdirSync(dir).find((file) => file.startsWith('.mutter-Xwaylandauth')), "Mutter's X authority");
    await until(() => existsSync(join(dir, name)) || undefined, "Mutter's Wayland socket");
    const clients: NodeJS.ProcessEnv = { ...desktop.env, WAYLAND_DISPLAY: join(dir, name), DISPLAY: display, XAUTHORITY: join(dir, auth) };
    delete clients.GDK_BACKEND;
    const x = (...args: string[]) => execFileSync(args[0]!, args.slice(1), { env: clients, encoding: 'utf8' });
    const rootIds = (property: string) => ids(x('xprop', '-root', property).split('#')[1] ?? '');
    // Answers once Xwayland is up and Mutter manages it.
    await until(() => rootIds('_NET_SUPPORTING_WM_CHECK').length > 0 || undefined, 'Mutter managing X11 windows');
    const windowNamed = (title: string) => {
      try {
        return Number(x('xdotool', 'search', '--name', `^${title}$`).trim().split('\n')[0]);
      } catch {
        return undefined; // xdotool ends with 1 when nothing matches
      }
    };
    const activeWindow = () => rootIds('_NET_ACTIVE_WINDOW')[0] ?? 0;
    return {
      env: clients,
      focusedWindow: async () => {
        running.push(start('xmessage', ['-title', 'sv-player', 'the player\'s game'], { env: clients }));
        const player = await until(() => windowNamed('sv-player'), "the player's window");
        await until(() => (activeWindow() === player ? true : undefined), "the player's window to have the focus");
        return player;
      },
      activeWindow,
      stacking: () => rootIds('_NET_CLIENT_LIST_STACKING'),
      windowNamed,
      geometry: async (window) => {
        const shape = /Position: (-?\d+),(-?\d+).*\n\s*Geometry: (\d+)x(\d+)/s.exec(x('xdotool', 'getwindowgeometry', String(window)));
        if (!shape) throw new Error(`no geometry for window ${window}`);
        const [x0, y0, width, height] = shape.slice(1).map(Number) as [number, number, number, number];
        return { x: x0, y: y0, width, height };
      },
      frameExtents: (window) => (x('xprop', '-id', String(window), '_NET_FRAME_EXTENTS').split('=')[1] ?? '').split(',').map((part) => Number(part.trim())),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
