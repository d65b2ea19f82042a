// How the companion ends: the session's signals wind it down like "Quit"; a restart leaves one copy.
import { mkdtempSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { binary, launchCompanion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startTrayHost, type TrayHost } from '../harness/fakes.js';
import { until, waitForLine } from '../harness/processes.js';

let desktop: Desktop;
let tray: TrayHost;
let home: string;

// Companion processes started for `home`, found the way a user's process list would show them.
function copies(): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_DATA_HOME=${join(home, 'data')}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

beforeAll(async () => {
  desktop = await startDesktop();
  tray = await startTrayHost(desktop);
  home = mkdtempSync(join(tmpdir(), 'sv-home-'));
});

afterAll(async () => {
  for (const pid of copies()) process.kill(pid, 'SIGKILL');
  await tray?.stop();
  await desktop?.stop();
});

test('SIGTERM from the session ends with status 0 after the exit event took the tray item away', async () => {
  const companion = await launchCompanion(desktop, { home });
  const item = await tray.item();
  const removed = waitForLine(tray.process, (line) => line.trim() === `unregistered ${item.service}${item.path}`);
  companion.process.child.kill('SIGTERM');
  // A signal's default action would end the process without a status.
  expect(await companion.process.exited).toBe(0);
  await removed;
  await companion.stop();
});

test('process restart leaves exactly one running copy, a new one', async () => {
  const companion = await launchCompanion(desktop, { home });
  const first = companion.process.child.pid;
  // The page may be gone before its promise settles.
  await companion.invoke('plugin:process|restart').catch(() => undefined);
  expect(await companion.process.exited).toBe(0);
  await companion.stop();
  const [next] = await until(() => {
    const running = copies();
    return running.length === 1 && running[0] !== first ? running : undefined;
  }, 'the restarted copy');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  expect(copies()).toEqual([next]);

  process.kill(next, 'SIGTERM');
  await until(() => (copies().length === 0 ? true : undefined), 'the restarted copy to end');
});
