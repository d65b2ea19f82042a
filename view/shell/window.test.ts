import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { isAutostartEnabled, toggleAutostart } from './autostart';
import { fitWindowHeight, hideToTray, setPinned, showAndFocus } from './window';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installBridge();
  bridge.label = 'main';
});
afterEach(async () => {
  await setPinned(true);
  removeBridge();
});

const refuse = (cmd: string) =>
  bridge.overrides.set(cmd, () => {
    throw `Command ${cmd} not allowed by ACL`;
  });

describe('window operations', () => {
  test.each([
    [41.2, 42],
    [42, 42],
    [12, 40],
    [0, 40],
  ])('fitting height %d sets 400 x %d and puts a pinned window back on top', async (h, expected) => {
    await fitWindowHeight(h);
    expect(bridge.calls).toEqual([
      {
        cmd: 'plugin:window|set_size',
        args: { label: 'main', value: { Logical: { width: 400, height: expected } } },
      },
      { cmd: 'plugin:window|set_always_on_top', args: { label: 'main', value: true } },
    ]);
  });

  test('an unpinned window is resized but not raised', async () => {
    await setPinned(false);
    bridge.calls.length = 0;
    await fitWindowHeight(100);
    expect(bridge.commands()).toEqual(['plugin:window|set_size']);
  });

  test('refusals are swallowed and end the sequence', async () => {
    refuse('plugin:window|set_size');
    refuse('plugin:window|show');
    refuse('plugin:window|hide');
    await expect(fitWindowHeight(80)).resolves.toBeUndefined();
    await expect(hideToTray()).resolves.toBeUndefined();
    await expect(showAndFocus()).resolves.toBeUndefined();
    expect(bridge.commands()).toEqual([
      'plugin:window|set_size',
      'plugin:window|hide',
      'plugin:window|unminimize',
      'plugin:window|show',
    ]);
  });

  test('show and focus restores, shows, focuses and re-pins in that order', async () => {
    await showAndFocus();
    expect(bridge.commands()).toEqual([
      'plugin:window|unminimize',
      'plugin:window|show',
      'plugin:window|set_focus',
      'plugin:window|set_always_on_top',
    ]);
  });
});

describe('launch at login', () => {
  test('a failed query counts as off', async () => {
    refuse('plugin:autostart|is_enabled');
    expect(await isAutostartEnabled()).toBe(false);
  });

  test('toggling switches to the opposite and reads the state back', async () => {
    let enabled = false;
    bridge.overrides.set('plugin:autostart|enable', () => ((enabled = true), null));
    bridge.overrides.set('plugin:autostart|is_enabled', () => enabled);
    expect(await toggleAutostart(false)).toBe(true);
    refuse('plugin:autostart|disable');
    expect(await toggleAutostart(true)).toBe(false);
  });
});
