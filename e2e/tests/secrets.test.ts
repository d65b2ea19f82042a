// Secrets stay secret: after a session (sign in, refreshes, a panel, a failed request) neither the
// device token nor the Companion Code shows in anything the companion printed or wrote, except
// the one private file that keeps the token; and everything it wrote is private to the user.
import { mkdtempSync, readFileSync, readdirSync, lstatSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { demoAccount, startBackend, type Backend } from '../harness/backend.js';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { startNotificationDaemon, startTrayHost, type NotificationDaemon, type TrayHost } from '../harness/fakes.js';
import { pageUi, signIn } from '../harness/session.js';

const appId = 'com.starvane.companion';

let backend: Backend;
let desktop: Desktop;
let tray: TrayHost;
let daemon: NotificationDaemon;
let companion: Companion | undefined;
let home: string;

beforeAll(async () => {
  backend = await startBackend();
  desktop = await startDesktop();
  tray = await startTrayHost(desktop);
  daemon = await startNotificationDaemon(desktop);
  home = mkdtempSync(join(tmpdir(), 'sv-home-'));
});

afterAll(async () => {
  await companion?.stop();
  await daemon?.stop();
  await tray?.stop();
  await desktop?.stop();
  await backend?.close();
});

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? [path, ...filesUnder(path)] : [path];
  });
}

test(
  'no token or Companion Code in any output or file, and every file private',
  async () => {
    companion = await launchCompanion(desktop, { home });
    await signIn(companion.page);
    const secretsFile = join(home, 'data', appId, 'secrets');
    const stored = JSON.parse(readFileSync(secretsFile, 'utf8')) as Record<string, string>;
    const tokens = Object.values(stored).filter((value) => value.length >= 16);
    expect(tokens).not.toHaveLength(0);

    // A refresh or two, a panel opened, a request that fails while carrying the token.
    const ui = pageUi(companion.page);
    await new Promise((r) => setTimeout(r, 6000));
    await companion.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'http://127.0.0.1:1/refused', headers: [['authorization', `Bearer ${tokens[0]}`]] } });
    await ui.click('.bar-gold');
    await new Promise((r) => setTimeout(r, 500));
    const output = () => companion!.process.output();
    await companion.stop();

    const secrets = [...tokens, demoAccount.code];
    for (const secret of secrets) {
      expect(output().includes(secret), 'the companion printed a secret').toBe(false);
    }
    const findings: string[] = [];
    for (const path of filesUnder(home)) {
      const info = lstatSync(path);
      const name = relative(home, path);
      if (info.isSymbolicLink()) findings.push(`${name} is a link`);
      if (info.isDirectory()) continue;
      if (path === secretsFile) continue;
      const bytes = readFileSync(path);
      for (const secret of secrets) {
        if (bytes.includes(Buffer.from(secret, 'utf8')) || bytes.includes(Buffer.from(secret, 'utf16le'))) {
          findings.push(`${name} holds a secret`);
        }
      }
    }
    expect(findings).toEqual([]);

    // The companion's own folders and files: the user's alone.
    for (const path of [join(home, 'data', appId), join(home, 'cache', appId), join(home, 'config', appId)]) {
      expect((lstatSync(path).mode & 0o777).toString(8), path).toBe('700');
    }
    for (const path of [secretsFile, join(home, 'data', appId, '.cookies')]) {
      expect((lstatSync(path).mode & 0o777).toString(8), path).toBe('600');
    }
  },
  120_000,
);
