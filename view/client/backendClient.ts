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

const JSON_TYPE = 'application/json';

export type Transport = (url: string, options: RequestOptions) => Promise<Response>;

export class BackendClient {
  constructor(
    private readonly tokens: TokenStore,
    private readonly baseUrl: string = BACKEND_BASE_URL,
    private readonly transport: Transport = sendRequest,
  ) {}

  async login(email: string, code: string): Promise<LoginReply> {
    const reply = (await this.exchange('POST', '/desktop/login', {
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
    return (await this.exchange('GET', path, { headers })) as T;
  }

  private async post<T>(path: string, body?: object): Promise<T> {
    return this.withBody<T>('POST', path, body);
  }

  private async put<T>(path: string, body?: object): Promise<T> {
    return this.withBody<T>('PUT', path, body);
  }

  private async remove<T>(path: string): Promise<T> {
    const headers = await this.bearerHeader();
    return (await this.exchange('DELETE', path, { headers })) as T;
  }

  private async withBody<T>(method: string, path: string, body?: object): Promise<T> {
    const headers = { ...(await this.bearerHeader()), 'Content-Type': JSON_TYPE };
    const text = body === undefined ? '{}' : JSON.stringify(body);
    return (await this.exchange(method, path, { headers, body: text })) as T;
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
    options: { headers: Record<string, string>; body?: string },
  ): Promise<unknown> {
    const response = await this.transport(this.baseUrl + path, { method, ...options });
    return this.readReply(response);
  }

  private async readReply(response: Response): Promise<unknown> {
    const { status } = response;
    if (status === 401) {
      // Unread, so give the body back to the shell rather than leave it held.
      void response.body?.cancel().catch(() => undefined);
      await this.tokens.clearToken().catch(() => undefined);
      throw new Error(SESSION_EXPIRED);
    }
    if (status < 200 || status > 299) {
      const text = await response.text().catch(() => '');
      throw new Error(failureMessage(status, text));
    }
    return JSON.parse(await response.text());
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
