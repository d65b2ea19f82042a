// Self-update against the demo backend's signed release shelf, as the page runs it: a check at
// start, an install at once, "Update failed" or a restart. The package installer is a stand-in
// (e2e/tools/stand-in-installer.sh, built in as STARVANE_DEB_INSTALLER) that records how it was
// called and keeps a copy of the package; the restart after an install is a real one.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { backendPort, startBackend, type Backend } from '../harness/backend.js';
import { binary, launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';
import { until } from '../harness/processes.js';
import { pageUi, signIn } from '../harness/session.js';

// The key pair whose public half the test build was configured with (scripts/test.sh).
const keys = process.env.STARVANE_TEST_UPDATE_KEYS ?? join(dirname(binary), 'update-keys');

interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}
type DownloadEvent = { event: 'Started'; data: { contentLength: number | null } } | { event: 'Progress'; data: { chunkLength: number } } | { event: 'Finished' };

let desktop: Desktop;
let backend: Backend;
let data: string;
// A home whose companion is signed in, so the bar and its panels show.
let signedIn: string;
const started: Companion[] = [];
const homes: string[] = [];

beforeAll(async () => {
  if (!existsSync(join(keys, 'minisign.pub'))) throw new Error(`no update key pair at ${keys}; build with scripts/test.sh`);
  desktop = await startDesktop();
  // The shelf signs with the key pair the companion trusts; it never leaves the test's folders.
  data = mkdtempSync(join(tmpdir(), 'sv-shelf-'));
  mkdirSync(join(data, 'keys'), { mode: 0o700 });
  for (const file of ['minisign.pub', 'minisign.key']) copyFileSync(join(keys, file), join(data, 'keys', file));
  backend = await startBackend(backendPort, data);
  const first = await launch();
  await signIn(first.companion.page);
  signedIn = first.home;
  await first.companion.stop();
  started.length = 0;
});

afterEach(async () => {
  for (const companion of started.splice(0)) await companion.stop();
  // A copy started by a restart is ours too; left running, it would take over later launches.
  for (const pid of homes.flatMap(companionsOf)) process.kill(pid, 'SIGTERM');
  await backend.control('DELETE', 'faults');
  rmSync(join(data, 'releases'), { recursive: true, force: true });
});

afterAll(async () => {
  await backend?.close();
  await desktop?.stop();
  for (const dir of [data, ...homes]) rmSync(dir, { recursive: true, force: true });
});

// A companion whose installer records into a folder of its own and exits with `status`; with a
// `gate`, the installer waits until that file exists.
async function launch(status = 0, home = mkdtempSync(join(tmpdir(), 'sv-home-')), gate = '') {
  if (!homes.includes(home)) homes.push(home);
  const calls = mkdtempSync(join(home, 'installer-calls-'));
  const companion = await launchCompanion(desktop, {
    home,
    env: { STARVANE_STAND_IN_DIR: calls, STARVANE_STAND_IN_STATUS: String(status), STARVANE_STAND_IN_GATE: gate },
  });
  started.push(companion);
  const installerCalls = () =>
    readdirSync(calls).map((name) => ({
      argv: readFileSync(join(calls, name, 'argv'), 'utf8').trimEnd().split('\n'),
      folderMode: readFileSync(join(calls, name, 'folder-mode'), 'utf8').trim(),
      package: readFileSync(join(calls, name, 'package')),
    }));
  return { companion, home, installerCalls };
}

// A real Debian package of the given version, made by dpkg-deb.
function debianPackage(version: string): Buffer {
  const dir = mkdtempSync(join(tmpdir(), 'sv-deb-'));
  try {
    mkdirSync(join(dir, 'root', 'DEBIAN'), { recursive: true });
    writeFileSync(
      join(dir, 'root', 'DEBIAN', 'control'),
      `Package: starvane-companion\nVersion: ${version}\nArchitecture: amd64\nMaintainer: Starvane <dev@starvane.example>\nDescription: test build\n`,
    );
    execFileSync('dpkg-deb', ['--root-owner-group', '--build', join(dir, 'root'), join(dir, 'build.deb')], { stdio: 'ignore' });
    return readFileSync(join(dir, 'build.deb'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const debName = 'starvane_0.3.0_amd64.deb';
const served = (name = debName) => join(data, 'releases', '0.3.0', name);

// Puts a build on the shelf; the backend signs it at once.
async function shelve(content: Buffer, name = debName) {
  await backend.control('POST', 'releases', {
    version: '0.3.0',
    notes: 'Faster flights',
    files: [{ platform: 'linux-x86_64-deb', name, contentBase64: content.toString('base64') }],
  });
}

async function check(companion: Companion) {
  const reply = await companion.invoke<UpdateDescription | null>('plugin:updater|check');
  expect(reply.error).toBeUndefined();
  return reply.value ?? null;
}

// Copies of the companion started for this home, found by their environment.
function companionsOf(home: string): number[] {
  const mine: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${join(home, 'data')}`)) mine.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return mine;
}

const updatingScreen = '.shell > .connecting';

describe('the bridge', () => {
  test('an empty shelf (204) offers nothing; a newer release is described and downloads with its progress', async () => {
    const { companion } = await launch();
    expect(await check(companion)).toBeNull();

    const build = debianPackage('0.3.0');
    await shelve(build);
    const update = await check(companion);
    expect(update).toMatchObject({ currentVersion: '0.2.0', version: '0.3.0', body: 'Faster flights', rawJson: { version: '0.3.0' } });
    expect(update?.date).toMatch(/^\d{4}-\d{2}-\d{2}T/);

    const events = await companion.page.run<DownloadEvent[]>(
      `const events = [];
       const onEvent = '__CHANNEL__:' + window.__starvane.registerChannel((message) => events.push(message));
       const bytes = await window.__starvane.invoke('plugin:updater|download', { onEvent, rid: args[0] });
       if (typeof bytes !== 'number') throw new Error('no resource id for the verified bytes');
       return events;`,
      update!.rid,
    );
    expect(events[0]).toEqual({ event: 'Started', data: { contentLength: build.length } });
    expect(events.at(-1)).toEqual({ event: 'Finished' });
    const progress = events.filter((e) => e.event === 'Progress');
    expect(progress.reduce((sum, e) => sum + e.data.chunkLength, 0)).toBe(build.length);
  });
});

describe('the page', () => {
  test('with nothing newer on the shelf, nothing is offered', async () => {
    const { companion, installerCalls } = await launch(0, signedIn);
    const ui = pageUi(companion.page);
    await ui.shown('.bar-gold', 'the bar');
    // The check at start has had time to come back.
    await new Promise((r) => setTimeout(r, 2000));
    expect(await ui.text('button[title="More"]')).not.toBeNull();
    await ui.click('button[title="More"]');
    await ui.shown('.autostart', 'the menu panel');
    expect(await ui.text('.update-card')).toBeNull();
    expect(installerCalls()).toEqual([]);
  });

  test('a valid update installs at once with the updating screen, from a private copy byte for byte, then restarts', async () => {
    await shelve(debianPackage('0.3.0'));
    const home = mkdtempSync(join(tmpdir(), 'sv-home-'));
    const gate = join(home, 'installer-may-finish');
    const { companion, installerCalls } = await launch(0, home, gate);
    const ui = pageUi(companion.page);
    // The whole download has been reported by the time the installer runs.
    await ui.reads(updatingScreen, 'Updating to v0.3.0… 100%');
    writeFileSync(gate, '');

    const before = companion.process.child.pid!;
    expect(await companion.process.exited).toBe(0);
    const calls = installerCalls();
    expect(calls).toHaveLength(1);
    const [call] = calls;
    expect(call!.argv).toHaveLength(1);
    expect(call!.argv[0]).toMatch(/^\/.*\.deb$/);
    expect(call!.folderMode).toBe('700');
    expect(call!.package.equals(readFileSync(served()))).toBe(true);
    expect(existsSync(dirname(call!.argv[0]!))).toBe(false);

    const successor = await until(() => companionsOf(home).find((pid) => pid !== before), 'the restarted companion');
    process.kill(successor, 'SIGTERM');
    await until(() => (existsSync(`/proc/${successor}`) ? undefined : true), 'the restarted companion to end');
  });

  describe('a failed install shows "Update failed", keeps the offer, runs no installer and does not restart', () => {
    const failures: [string, () => Promise<void>, number, number][] = [
      [
        'a build changed after signing',
        async () => {
          await shelve(debianPackage('0.3.0'));
          // Same length, one byte changed, and older than its signature so the shelf keeps it.
          const file = served();
          const bytes = readFileSync(file);
          bytes[bytes.length - 1] ^= 1;
          const signedAt = statSync(`${file}.minisig`).mtime;
          writeFileSync(file, bytes);
          utimesSync(file, signedAt, new Date(signedAt.getTime() - 60_000));
        },
        0,
        0,
      ],
      [
        'a build signed with another key',
        async () => {
          await shelve(debianPackage('0.3.0'));
          const other = mkdtempSync(join(tmpdir(), 'sv-otherkey-'));
          try {
            execFileSync('minisign', ['-G', '-W', '-p', join(other, 'k.pub'), '-s', join(other, 'k.key')], { stdio: 'ignore' });
            execFileSync('minisign', ['-S', '-s', join(other, 'k.key'), '-m', served(), '-x', `${served()}.minisig`], { stdio: 'ignore' });
          } finally {
            rmSync(other, { recursive: true, force: true });
          }
        },
        0,
        0,
      ],
      ['a signed build that is not a Debian package', () => shelve(Buffer.from('#!/bin/sh\necho not a package\n')), 0, 0],
      // The installer runs, once at start and once from the menu, and fails each time.
      ['the installer exiting with 1', () => shelve(debianPackage('0.3.0')), 1, 2],
    ];
    test.each(failures)('%s', async (_, prepare, status, installs) => {
      await prepare();
      const { companion, installerCalls } = await launch(status, signedIn);
      const ui = pageUi(companion.page);
      // The offer is back on the bar once the install at start has failed.
      await ui.shown('button[title="Update 0.3.0 available"]', 'the offer after the failed install');

      // A later successful refresh clears the banner; hold every refresh back while we look.
      await backend.control('POST', 'faults', { operation: 'getState', delayMs: 20_000, times: 50 });
      await new Promise((r) => setTimeout(r, 2000));
      await ui.click('button[title="Update 0.3.0 available"]');
      await ui.shown('.update-card', 'the offer in the menu');
      await ui.click('.update-card button');
      await ui.reads('.banner.err', 'Update failed');
      await ui.shown('.update-card', 'the offer kept in the menu');

      expect(installerCalls()).toHaveLength(installs);
      expect(companion.process.child.exitCode).toBeNull();
      expect(companionsOf(companion.home)).toEqual([companion.process.child.pid]);
    });
  });
});
