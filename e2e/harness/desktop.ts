// A private desktop for one test file: an X display and a session bus with nothing activatable.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { start, until, waitForLine, type Running } from './processes.js';

export interface Desktop {
  env: NodeJS.ProcessEnv;
  dir: string;
  compositor: () => Promise<void>;
  // openbox, for tests that need what a window manager does: placement, moves, focus.
  windowManager: () => Promise<void>;
  stop: () => Promise<void>;
}

const busConfig = (dir: string) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

export async function startDesktop(): Promise<Desktop> {
  const dir = mkdtempSync(join(tmpdir(), 'sv-desktop-'));
  const running: Running[] = [];
  try {
    // No reset when the last client leaves: a program starting while the server resets is
    // refused with "cannot open display".
    const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset']);
    running.push(xvfb);
    const display = `:${(await waitForLine(xvfb, (line) => /^\d+$/.test(line.trim()))).trim()}`;

    writeFileSync(join(dir, 'bus.conf'), busConfig(dir));
    const bus = start('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${join(dir, 'bus.conf')}`]);
    running.push(bus);
    const address = (await waitForLine(bus, (line) => line.startsWith('unix:'))).trim();

    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: address,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      XDG_RUNTIME_DIR: dir,
    };
    delete env.WAYLAND_DISPLAY;
    return {
      env,
      dir,
      compositor: async () => {
        running.push(start('xcompmgr', ['-n'], { env }));
        await new Promise((r) => setTimeout(r, 300));
      },
      windowManager: async () => {
        running.push(start('openbox', ['--sm-disable'], { env }));
        // Answers once a window manager has announced its desktops.
        await until(() => {
          execFileSync('xdotool', ['get_num_desktops'], { env, stdio: 'ignore' });
          return true;
        }, 'the window manager');
      },
      stop: async () => {
        for (const process of running.reverse()) await process.stop();
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    for (const process of running.reverse()) await process.stop();
    throw error;
  }
}
