import { useEffect, useRef, useState } from 'preact/hooks';
import { messageOr } from '../client/failure';
import { WEBSITE_BASE_URL } from '../config';
import { openUrl } from '../shell/opener';
import { MinimalBar } from './MinimalBar';

export interface LoginViewProps {
  /** Signs in with the texts as typed; fails with a message text. */
  signIn(email: string, code: string): Promise<void>;
  onDone(): void;
}

export const SETTINGS_URL = `${WEBSITE_BASE_URL}/settings`;

export function LoginView({ signIn, onDone }: LoginViewProps) {
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const emailField = useRef<HTMLInputElement>(null);

  useEffect(() => emailField.current?.focus(), []);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy || email === '' || code === '') return;
    setBusy(true);
    setError(null);
    try {
      await signIn(email, code);
      onDone();
    } catch (reason) {
      setError(messageOr(reason, 'Login failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <MinimalBar />
      <div class="login-body">
        <h1 class="brand">STARVANE</h1>
        <p class="muted sub">Companion</p>
        <form class="login-form" onSubmit={submit}>
          <input
            ref={emailField}
            type="email"
            placeholder="Email"
            value={email}
            onInput={(e) => setEmail(e.currentTarget.value)}
          />
          <input
            type="text"
            placeholder="Companion Code"
            spellcheck={false}
            autocapitalize="characters"
            value={code}
            onInput={(e) => setCode(e.currentTarget.value)}
          />
          {error !== null && <div class="banner err">{error}</div>}
          <button type="submit" disabled={busy || email === '' || code === ''}>
            {busy ? 'Connecting…' : 'Sign in'}
          </button>
          <button type="button" class="ghost" onClick={() => void openUrl(SETTINGS_URL)}>
            Get your Companion Code
          </button>
        </form>
        <p class="muted tiny hint">
          Generate a code in Settings → Desktop Companion. It's not your account password.
        </p>
      </div>
    </>
  );
}
