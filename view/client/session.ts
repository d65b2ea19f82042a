// Being signed in: the device token is the only credential, and the frame's signed-in flag
// decides between the login view and the signed-in screens.
import type { BackendClient } from './backendClient';
import type { FrameStore } from './frameState';
import type { TokenStore } from './tokenStore';

/** The live channel as the session sees it: something to close on sign-out. */
export interface LiveLink {
  disconnect(): void;
}

/** Whether a failure's message means the companion no longer holds a usable token. */
export function isLoggedOutError(message: string | null | undefined): boolean {
  const text = (message ?? '').toLowerCase();
  return text.includes('log in again') || text.includes('not logged in');
}

export class SessionStore {
  private live: LiveLink | null = null;

  constructor(
    private readonly store: FrameStore,
    private readonly client: Pick<BackendClient, 'login'>,
    private readonly tokens: Pick<TokenStore, 'clearToken'>,
  ) {}

  /** Signs in with the typed texts, blanks around them dropped; the token is stored on success. */
  async signIn(email: string, code: string): Promise<void> {
    await this.client.login(email.trim(), code.trim());
  }

  /** Called once the login view is done: the signed-in screens take over. */
  enter(): void {
    this.store.set({ signedIn: true });
  }

  get liveChannel(): LiveLink | null {
    return this.live;
  }

  set liveChannel(channel: LiveLink | null) {
    this.live = channel;
  }

  /** Signs out locally; the backend is not told. Completes at once. */
  logout(): void {
    const channel = this.live;
    this.live = null;
    channel?.disconnect();
    void this.tokens.clearToken().catch(() => undefined);
    this.store.set({
      state: null,
      openPanel: null,
      signedIn: false,
      lastGold: null,
      inFlight: false,
    });
  }
}
