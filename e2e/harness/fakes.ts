// The desktop services that cannot run here, played by fakes that speak their D-Bus protocols.
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Desktop } from './desktop.js';
import { start, until, waitForLine, type Running } from './processes.js';

const fakes = join(import.meta.dirname, '../fakes');

export interface NotificationDaemon {
  received: () => Array<{ app_name: string; summary: string; body: string; hints: Record<string, unknown> }>;
  stop: () => Promise<void>;
}

export async function startNotificationDaemon(desktop: Desktop): Promise<NotificationDaemon> {
  const log = join(desktop.dir, 'notifications.jsonl');
  const daemon = start('node', [join(fakes, 'fake-notifications.mjs'), log], { env: desktop.env });
  await waitForLine(daemon, (line) => line.trim() === 'ready');
  return {
    received: () =>
      existsSync(log)
        ? readFileSync(log, 'utf8')
            .split('\n')
            .filter(Boolean)
            .map((line) => JSON.parse(line))
        : [],
    stop: daemon.stop,
  };
}

export interface TrayHost {
  process: Running;
  // The first item that registers with the watcher.
  item: () => Promise<{ service: string; path: string }>;
  // The item registered last that is still registered, for tests that restart the companion.
  latest: () => Promise<{ service: string; path: string }>;
  stop: () => Promise<void>;
}

export async function startTrayHost(desktop: Desktop): Promise<TrayHost> {
  const host = start('node', [join(fakes, 'fake-tray-host.mjs')], { env: desktop.env });
  await waitForLine(host, (line) => line.trim() === 'ready');
  // A companion already waiting for a host can register between the name being owned and "ready"
  // being printed, so the first item is looked for in everything printed, not only what follows.
  const registered = until(
    () => {
      const line = host.output().split('\n').map((l) => l.trim()).find((l) => l.startsWith('{'));
      return line === undefined ? undefined : (JSON.parse(line) as { service: string; path: string });
    },
    'a tray item to register',
    30_000,
  );
  registered.catch(() => undefined);
  const latest = () =>
    until(() => {
      const live: Array<{ service: string; path: string }> = [];
      for (const line of host.output().split('\n').map((l) => l.trim())) {
        if (line.startsWith('{')) live.push(JSON.parse(line));
        if (line.startsWith('unregistered ')) {
          const key = line.slice('unregistered '.length);
          const index = live.findIndex((item) => `${item.service}${item.path}` === key);
          if (index >= 0) live.splice(index, 1);
        }
      }
      return live.at(-1);
    }, 'a registered tray item');
  return { process: host, item: () => registered, latest, stop: host.stop };
}
