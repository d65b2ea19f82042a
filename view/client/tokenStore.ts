// Keeps the device token in the desktop keyring through the shell, never in local storage.
import { deleteSecret, readSecret, writeSecret } from '../shell/secret';

const SECRET_KEY = 'deviceToken';
/** Where builds before the keyring kept the token, in the clear. */
export const LEGACY_TOKEN_KEY = 'starvane.deviceToken';

export class TokenStore {
  private tail: Promise<unknown> = Promise.resolve();

  /** The stored token, or null when there is none; an empty text counts as none. */
  storedToken(): Promise<string | null> {
    return this.serial(async () => (await readSecret(SECRET_KEY)) || null);
  }

  storeToken(token: string): Promise<void> {
    return this.serial(async () => {
      await writeSecret(SECRET_KEY, token);
      removeLegacyToken();
    });
  }

  clearToken(): Promise<void> {
    return this.serial(async () => {
      removeLegacyToken();
      await deleteSecret(SECRET_KEY);
    });
  }

  /**
   * Moves a token left in local storage by an earlier build into the keyring. The local copy is
   * removed only once the keyring holds the token, so a failure loses nothing and the move is
   * tried again at the next start.
   */
  adoptLegacyToken(): Promise<void> {
    return this.serial(async () => {
      const legacy = readLegacyToken();
      if (legacy === null) return;
      if (legacy !== '') await writeSecret(SECRET_KEY, legacy);
      removeLegacyToken();
    });
  }

  // Keyring calls may complete in any order in the shell; running them one after another keeps a
  // sign-out's delete from landing after the next sign-in's write.
  private serial<T>(operation: () => Promise<T>): Promise<T> {
    const run = this.tail.then(operation, operation);
    this.tail = run.catch(() => undefined);
    return run;
  }
}

function readLegacyToken(): string | null {
  try {
    return localStorage.getItem(LEGACY_TOKEN_KEY);
  } catch {
    return null;
  }
}

function removeLegacyToken(): void {
  try {
    localStorage.removeItem(LEGACY_TOKEN_KEY);
  } catch {
    // storage unavailable: nothing is kept there either
  }
}
