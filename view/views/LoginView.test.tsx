import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { LoginView, SETTINGS_URL } from './LoginView';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installBridge();
});
afterEach(() => {
  cleanup();
  removeBridge();
});

function deferred() {
  let settle!: { resolve(): void; reject(reason: unknown): void };
  const promise = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

function setup() {
  const signIn = vi.fn<(email: string, code: string) => Promise<void>>();
  const onDone = vi.fn();
  render(<LoginView signIn={signIn} onDone={onDone} />);
  const email = screen.getByPlaceholderText('Email') as HTMLInputElement;
  const code = screen.getByPlaceholderText('Companion Code') as HTMLInputElement;
  const submit = () => screen.getByRole('button', { name: /Sign in|Connecting…/ }) as HTMLButtonElement;
  const type = (e: string, c: string) => {
    fireEvent.input(email, { target: { value: e } });
    fireEvent.input(code, { target: { value: c } });
  };
  return { signIn, onDone, email, code, submit, type };
}

describe('LoginView', () => {
  test('the e-mail field has the focus and the code field is left as typed', () => {
    const { email, code } = setup();
    expect(document.activeElement).toBe(email);
    expect(email.type).toBe('email');
    expect(code.getAttribute('autocapitalize')).toBe('characters');
  });

  test.each([
    ['', 'abc', true],
    ['a@b.c', '', true],
    ['a@b.c', '   ', false],
    ['a@b.c', 'abc', false],
  ])('email %j and code %j: disabled %s', (e, c, disabled) => {
    const { submit, type, signIn } = setup();
    type(e, c);
    expect(submit().disabled).toBe(disabled);
    fireEvent.submit(submit().form!);
    expect(signIn).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  test('a sign-in passes the texts as typed and shows its progress', async () => {
    const { submit, type, signIn, onDone } = setup();
    const pending = deferred();
    signIn.mockReturnValue(pending.promise);
    type('a@b.c', 'lower case');
    fireEvent.submit(submit().form!);
    expect(signIn).toHaveBeenCalledWith('a@b.c', 'lower case');
    expect(submit().textContent).toBe('Connecting…');
    expect(submit().disabled).toBe(true);
    pending.resolve();
    await vi.waitFor(() => expect(onDone).toHaveBeenCalledOnce());
  });

  test.each([
    [new Error('Session expired — please log in again'), 'Session expired — please log in again'],
    [new Error(''), 'Login failed'],
    ['Connection refused', 'Login failed'],
  ])('a failure shows its message or the fallback: %#', async (reason, shown) => {
    const { submit, type, signIn, onDone, email } = setup();
    signIn.mockRejectedValueOnce(reason);
    type('a@b.c', 'abc');
    fireEvent.submit(submit().form!);
    await vi.waitFor(() => expect(screen.getByText(shown).className).toBe('banner err'));
    expect(onDone).not.toHaveBeenCalled();
    expect(email.value).toBe('a@b.c');
    expect(submit().disabled).toBe(false);

    signIn.mockReturnValue(deferred().promise);
    fireEvent.submit(submit().form!);
    expect(document.querySelector('.banner')).toBeNull();
  });

  test('"Get your Companion Code" opens the settings page, falling back to a new window', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    setup();
    const button = screen.getByRole('button', { name: 'Get your Companion Code' });
    expect(button.getAttribute('type')).toBe('button');
    fireEvent.click(button);
    await vi.waitFor(() =>
      expect(bridge.calls).toContainEqual({ cmd: 'plugin:opener|open_url', args: { url: SETTINGS_URL } }),
    );
    expect(open).not.toHaveBeenCalled();

    bridge.overrides.set('plugin:opener|open_url', () => {
      throw `Not allowed to open url ${SETTINGS_URL}`;
    });
    fireEvent.click(button);
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith(SETTINGS_URL, '_blank'));
  });
});
