import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import type { DownloadEvent, UpdateDescription } from './bridge';
import { checkForUpdate, progressMapper } from './updater';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installBridge();
});
afterEach(removeBridge);

const description: UpdateDescription = {
  rid: 41,
  currentVersion: '0.2.0',
  version: '0.3.0',
  date: '2026-12-01T00:00:00Z',
  body: 'Faster docking.',
  rawJson: { version: 'v0.3.0', notes: 'Faster docking.' },
};

const started = (contentLength: number | null): DownloadEvent => ({
  event: 'Started',
  data: { contentLength },
});
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: DownloadEvent = { event: 'Finished' };

describe('download progress as a percentage', () => {
  test.each([
    ['1,000 bytes in 333, 333 and 334', [started(1000), chunk(333), chunk(333), chunk(334), finished], [0, 33, 67, 100, 100]],
    ['no Content-Length', [started(null), chunk(333), chunk(667), finished], [null, null, null, 100]],
    ['more bytes than announced', [started(500), chunk(400), chunk(400), finished], [0, 80, 100, 100]],
    ['a half rounds upwards', [started(8), chunk(1), chunk(3), finished], [0, 13, 50, 100]],
    ['an empty body', [finished], [100]],
  ])('%s', (_name, events, reported) => {
    const seen: (number | null)[] = [];
    const map = progressMapper((percent) => seen.push(percent));
    events.forEach(map);
    expect(seen).toEqual(reported);
  });
});

describe('checking for an update', () => {
  test('an update description becomes an offer with its version and notes', async () => {
    bridge.overrides.set('plugin:updater|check', () => description);
    const offer = await checkForUpdate();
    expect(offer).toMatchObject({ version: '0.3.0', notes: 'Faster docking.' });
    expect(bridge.calls).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
  });

  test('an offer released gives the shell its handle back, and a refused close is swallowed', async () => {
    bridge.overrides.set('plugin:updater|check', () => description);
    bridge.overrides.set('plugin:resources|close', () => Promise.reject('invalid resource id'));
    const offer = await checkForUpdate();
    offer?.release();
    await Promise.resolve();
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:resources|close', args: { rid: 41 } });
  });

  test.each([
    ['no update', () => null],
    ['a failed check', () => Promise.reject('error sending request')],
    ['an answer without a version', () => ({ ...description, version: undefined })],
  ])('%s gives no offer', async (_name, answer) => {
    bridge.overrides.set('plugin:updater|check', answer);
    expect(await checkForUpdate()).toBeNull();
  });

  test('without release notes the offer has none', async () => {
    bridge.overrides.set('plugin:updater|check', () => ({ ...description, body: null }));
    expect((await checkForUpdate())?.notes).toBeNull();
  });

  test('outside the shell there is no offer', async () => {
    removeBridge();
    expect(await checkForUpdate()).toBeNull();
  });
});

describe('installing an offer', () => {
  async function offer() {
    bridge.overrides.set('plugin:updater|check', () => description);
    const found = await checkForUpdate();
    if (!found) throw new Error('no offer');
    bridge.calls.length = 0;
    return found;
  }

  test('downloads and installs the checked update with progress on its channel, then restarts', async () => {
    const install = await offer();
    bridge.overrides.set('plugin:updater|download_and_install', (args) => {
      bridge.send(args.onEvent, started(1000), chunk(500), chunk(500), finished);
      return null;
    });
    const seen: (number | null)[] = [];
    await install.install((percent) => seen.push(percent));
    expect(seen).toEqual([0, 50, 100, 100]);
    expect(bridge.calls).toEqual([
      {
        cmd: 'plugin:updater|download_and_install',
        args: { onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 41 },
      },
      { cmd: 'plugin:process|restart', args: {} },
    ]);
  });

  test('a failed install fails with the shell’s text and does not restart', async () => {
    const install = await offer();
    bridge.overrides.set('plugin:updater|download_and_install', () =>
      Promise.reject('Download request failed with status: 404'),
    );
    await expect(install.install(() => undefined)).rejects.toBe(
      'Download request failed with status: 404',
    );
    expect(bridge.commands()).not.toContain('plugin:process|restart');
  });

  test('a refused restart fails the install', async () => {
    const install = await offer();
    bridge.overrides.set('plugin:process|restart', () => Promise.reject('Command not found'));
    await expect(install.install(() => undefined)).rejects.toBe('Command not found');
  });
});
