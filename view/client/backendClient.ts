// The one road to the game backend's REST interface. Every request goes out through the shell's
// HTTP client; every reply becomes either its parsed JSON or a failure with a message text.
import { BACKEND_BASE_URL } from '../config';
import { type RequestOptions, sendRequest } from '../shell/http';
import type {
  Alarm,
  DestinationsReply,
  EventsReply,
  Id,
  LoginReply,
  PlayerState,
  SpeedTier,
  StationShop,
  StationSummary,
} from './records';
import type { TokenStore } from './tokenStore';

export const NOT_LOGGED_IN = 'Not logged in';
export const SESSION_EXPIRED = 'Session expired — please log in again';
export const REPLY_TOO_LARGE = 'The server sent a reply too large to read';

const MiB = 1024 * 1024;

/**
 * The most a reply body may hold, by what it carries; reading stops and the body is dropped past
 * it. Records are a few KiB in practice (an events page of ten is the largest), so the cap is far
 * above any honest reply and far below what would weigh on the web process.
 */
export const BODY_CAPS = {
  /** A record or a list of them: state, destinations, shops, a shop, events, alarms. */
  record: 4 * MiB,
  /** The reply to an action (sign-in, departure, trade, alarm change); barely read. */
  action: 256 * 1024,
  /** A failure's body, read only for its message. */
  failure: 64 * 1024,
} as const;

export type ReplyKind = keyof typeof BODY_CAPS;

/**
 * How long one request may take from sending to the last byte of its reply. The state refresh
 * skips its ticks while its request runs, so this also bounds how long the pilot's state can go
 * stale behind a hung backend. A request that runs out fails as a lost connection does.
 */
export const REQUEST_TIMEOUT_MS = 15_000;

/** The failure of a request that ran out of time: a bare text like the shell's own, no message. */
export const REQUEST_TIMED_OUT = 'Request timed out';

const JSON_TYPE = 'application/json';

export type Transport = (url: string, options: RequestOptions) => Promise<Response>;

export class BackendClient {
  constructor(
    private readonly tokens: TokenStore,
    private readonly baseUrl: string = BACKEND_BASE_URL,
    private readonly transport: Transport = sendRequest,
  ) {}

  async login(email: string, code: string): Promise<LoginReply> {
    const reply = (await this.exchange('POST', '/desktop/login', 'action', {
      headers: { 'Content-Type': JSON_TYPE },
      body: JSON.stringify({ email, code }),
    })) as Partial<LoginReply> | null;
    const token = reply?.token;
    if (typeof token !== 'string' || token === '') {
      throw new Error('The server accepted the sign-in but sent no device token');
    }
    try {
      await this.tokens.storeToken(token);
    } catch {
      throw new Error('Could not save the sign-in to the system keyring');
    }
    return reply as LoginReply;
  }

  getState(): Promise<PlayerState> {
    return this.read('/desktop/state');
  }

  getDestinations(): Promise<DestinationsReply> {
    return this.read('/desktop/destinations');
  }

  depart(destinationId: Id, speedTier: SpeedTier = 1): Promise<unknown> {
    return this.post('/desktop/depart', { destinationId, speedTier });
  }

  returnHome(): Promise<unknown> {
    return this.post('/desktop/return');
  }

  getShops(): Promise<StationSummary[]> {
    return this.read('/desktop/shops');
  }

  getShop(shopId: Id): Promise<StationShop> {
    return this.read(`/desktop/shop/${shopId}`);
  }

  buyItem(shopId: Id, itemId: Id, quantity = 1): Promise<unknown> {
    return this.post(`/desktop/shop/${shopId}/buy`, { itemId, quantity });
  }

  sellItem(shopId: Id, itemId: Id, quantity = 1): Promise<unknown> {
    return this.post(`/desktop/shop/${shopId}/sell`, { itemId, quantity });
  }

  getEvents(page = 1): Promise<EventsReply> {
    return this.read(`/desktop/events?page=${page}`);
  }

  markEventsRead(): Promise<unknown> {
    return this.post('/desktop/events/mark-read');
  }

  getAlarms(): Promise<Alarm[]> {
    return this.read('/desktop/alarms');
  }

  putAlarm(alarm: Alarm): Promise<unknown> {
    return this.put('/desktop/alarms', alarm);
  }

  deleteAlarm(id: Id): Promise<unknown> {
    return this.remove(`/desktop/alarms/${id}`);
  }

  // Replies are handed on as parsed; their shapes are the backend's promise, not checked here.
  private async read<T>(path: string): Promise<T> {
    const headers = await this.bearerHeader();
    return (await this.exchange('GET', path, 'record', { headers })) as T;
  }

  private async post<T>(path: string, body?: object): Promise<T> {
    return this.withBody<T>('POST', path, body);
  }

  private async put<T>(path: string, body?: object): Promise<T> {
    return this.withBody<T>('PUT', path, body);
  }

  private async remove<T>(path: string): Promise<T> {
    const headers = await this.bearerHeader();
    return (await this.exchange('DELETE', path, 'action', { headers })) as T;
  }

  private async withBody<T>(method: string, path: string, body?: object): Promise<T> {
    const headers = { ...(await this.bearerHeader()), 'Content-Type': JSON_TYPE };
    const text = body === undefined ? '{}' : JSON.stringify(body);
    return (await this.exchange(method, path, 'action', { headers, body: text })) as T;
  }

  /** Read afresh for every request, so one started after a 401 finds no token. */
  private async bearerHeader(): Promise<{ Authorization: string }> {
    const token = await this.tokens.storedToken();
    if (!token) throw new Error(NOT_LOGGED_IN);
    return { Authorization: `Bearer ${token}` };
  }

  private async exchange(
    method: string,
    path: string,
    kind: ReplyKind,
    options: { headers: Record<string, string>; body?: string },
  ): Promise<unknown> {
    const deadline = new AbortController();
    // The abort hands the request back to the shell; the race ends the operation even if the
    // shell never answers again.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expiry = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        deadline.abort();
        reject(REQUEST_TIMED_OUT);
      }, REQUEST_TIMEOUT_MS);
    });
    const work = (async () => {
      const response = await this.transport(this.baseUrl + path, {
        method,
        ...options,
        signal: deadline.signal,
      });
      return this.readReply(response, kind);
    })();
    try {
      return await Promise.race([work, expiry]);
    } finally {
      clearTimeout(timer);
      // Whatever the request does after losing the race concerns no one.
      work.catch(() => undefined);
    }
  }

  private async readReply(response: Response, kind: ReplyKind): Promise<unknown> {
    const { status } = response;
    if (status === 401) {
      // Unread, so give the body back to the shell rather than leave it held.
      void response.body?.cancel().catch(() => undefined);
      await this.tokens.clearToken().catch(() => undefined);
      throw new Error(SESSION_EXPIRED);
    }
    if (status < 200 || status > 299) {
      const text = await readCapped(response, BODY_CAPS.failure).catch(() => null);
      throw new Error(failureMessage(status, text ?? ''));
    }
    const text = await readCapped(response, BODY_CAPS[kind]);
    if (text === null) throw new Error(REPLY_TOO_LARGE);
    return JSON.parse(text);
  }
}

/**
 * The body as text, or null when it holds more than `cap` bytes. Stops reading at the cap and
 * cancels the rest, so an endless body costs no more than the cap.
 */
async function readCapped(response: Response, cap: number): Promise<string | null> {
  const body = response.body;
  if (!body) return '';
  const declared = Number(response.headers.get('content-length') ?? Number.NaN);
  if (declared > cap) {
    void body.cancel().catch(() => undefined);
    return null;
  }
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text + decoder.decode();
    size += value.byteLength;
    if (size > cap) {
      void reader.cancel().catch(() => undefined);
      return null;
    }
    text += decoder.decode(value, { stream: true });
  }
}

function failureMessage(status: number, body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return `Request failed (${status})`;
  }
  if (typeof parsed !== 'object' || parsed === null || !('message' in parsed)) {
    return `Request failed (${status})`;
  }
  const { message } = parsed;
  if (!message) return `Request failed (${status})`;
  return Array.isArray(message) ? message.join(', ') : String(message);
}
