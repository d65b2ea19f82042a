import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { BackendClient } from '../client/backendClient';
import { type FrameValues, createFrameStore } from '../client/frameState';
import type { Alarm } from '../client/records';
import { SessionStore } from '../client/session';
import { TokenStore } from '../client/tokenStore';
import { installBridge, removeBridge } from '../test/fakeBridge';
import { CompanionFrame } from '../views';
import { AlarmRinger } from './AlarmRinger';

const ringing: Alarm = {
  id: 9,
  key: 'gas',
  label: 'Gas Cooldown',
  fireAt: 1,
  endsAtMs: 1,
  leadMinutes: 0,
  mode: 'native',
  createdAt: 0,
};

beforeEach(() => {
  installBridge();
});

afterEach(() => {
  cleanup();
  removeBridge();
});

function renderFrame(values: Partial<FrameValues>) {
  const store = createFrameStore(values);
  const tokens = new TokenStore();
  const session = new SessionStore(store, new BackendClient(tokens), tokens);
  const scheduler = { snooze: vi.fn(), dismiss: vi.fn() };
  render(
    <CompanionFrame
      store={store}
      session={session}
      refresh={async () => undefined}
      ringer={<AlarmRinger store={store} scheduler={scheduler} />}
    />,
  );
  return { store, scheduler };
}

const ringer = () => document.querySelector('.alarm-ringer');

describe('the ringer bar', () => {
  test('shows the label, the count waiting behind it and the two actions', () => {
    const { scheduler } = renderFrame({ signedIn: true, ringing, queued: 2 });
    expect(ringer()?.querySelector('.alarm-ring-icon')?.getAttribute('aria-hidden')).toBe('true');
    expect(ringer()?.querySelector('.alarm-ring-label')?.textContent).toBe('Gas Cooldown');
    expect(screen.getByTitle('2 more waiting').textContent).toBe('+2');
    fireEvent.click(screen.getByRole('button', { name: 'Snooze 5m' }));
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(scheduler.snooze).toHaveBeenCalledOnce();
    expect(scheduler.dismiss).toHaveBeenCalledOnce();
  });

  test('comes and goes with the ringing alarm, without a pill when nothing waits', () => {
    const { store } = renderFrame({ signedIn: true });
    expect(ringer()).toBeNull();
    act(() => store.set({ ringing, queued: 0 }));
    expect(ringer()).not.toBeNull();
    expect(document.querySelector('.alarm-ring-more')).toBeNull();
    act(() => store.set({ ringing: null }));
    expect(ringer()).toBeNull();
  });

  test.each([
    ['the login view', { signedIn: false }],
    ['the connecting screen', { signedIn: true }],
    ['the updating screen', { signedIn: false, updating: true }],
  ])('sits above %s', (_, values) => {
    renderFrame({ ...values, ringing });
    expect(document.querySelector('.shell')?.firstElementChild).toBe(ringer());
  });
});
