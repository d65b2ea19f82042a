// `sendRequest`: a fetch-shaped request carried out by the shell's HTTP client, so requests leave
// outside the web view's cross-origin rules and share the shell's cookie jar.
import {
  type ClientConfig,
  type DangerousSettings,
  type ProxyConfig,
  type ResponseHead,
  bodyStreamOpener,
  invoke,
  invokeWithBody,
} from './bridge';

export interface RequestOptions extends RequestInit {
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: ProxyConfig;
  danger?: DangerousSettings;
}

/** Failure text when the caller's signal fires; the shell's own cancel text differs by one letter. */
export const REQUEST_CANCELLED = 'Request cancelled';

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export async function sendRequest(
  input: string | URL,
  options: RequestOptions = {},
): Promise<Response> {
  const { maxRedirections, connectTimeout, proxy, danger, ...init } = options;
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw REQUEST_CANCELLED;

  // The web view normalises the URL, the method and the headers, and adds a content type for
  // bodies that imply one.
  const request = new Request(input, init);
  const bytes = new Uint8Array(await request.arrayBuffer());
  const clientConfig: ClientConfig = {
    method: request.method,
    url: request.url,
    headers: headerList(request.headers),
  };
  if (maxRedirections !== undefined) clientConfig.maxRedirections = maxRedirections;
  if (connectTimeout !== undefined) clientConfig.connectTimeout = connectTimeout;
  if (proxy !== undefined) clientConfig.proxy = proxy;
  if (danger !== undefined) clientConfig.danger = danger;

  const requestRid = await invokeWithBody(
    'plugin:http|fetch',
    { clientConfig },
    bytes.length > 0 ? bytes : undefined,
  );
  if (signal?.aborted) {
    await quietly(invoke('plugin:http|fetch_cancel', { rid: requestRid }));
    throw REQUEST_CANCELLED;
  }

  const exchange = new Exchange(requestRid, signal);
  try {
    const head = await invoke('plugin:http|fetch_send', { rid: requestRid });
    return exchange.respond(head);
  } catch (reason) {
    exchange.finish();
    throw reason;
  }
}

/** Names in lower case, sorted by name, as the standard header list yields them. */
function headerList(headers: Headers): [string, string][] {
  const list = [...headers].map(([name, value]): [string, string] => [name.toLowerCase(), value]);
  return list.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

/** The next bytes of a body to hand on, if any, and whether the body ends with them. */
interface BodyPiece {
  bytes: Uint8Array | undefined;
  last: boolean;
}

/** Follows one request from sending to the end of its body, so an abort cancels the right handle. */
class Exchange {
  private phase: 'sending' | 'reading' | 'done' = 'sending';
  private responseRid = 0;
  private failBody: ((reason: string) => void) | undefined;
  private readonly onAbort = (): void => this.abort();

  constructor(
    private readonly requestRid: number,
    private readonly signal: AbortSignal | undefined,
  ) {
    signal?.addEventListener('abort', this.onAbort);
  }

  respond(head: ResponseHead): Response {
    this.responseRid = head.rid;
    if (NULL_BODY_STATUSES.has(head.status)) {
      this.finish();
      // Nothing will be read, so hand the response handle back now rather than at page unload.
      void quietly(invoke('plugin:http|fetch_cancel_body', { rid: head.rid }));
      return present(null, head);
    }
    this.phase = 'reading';
    return present(this.body(), head);
  }

  finish(): void {
    this.phase = 'done';
    this.signal?.removeEventListener('abort', this.onAbort);
  }

  private abort(): void {
    if (this.phase === 'sending') {
      void quietly(invoke('plugin:http|fetch_cancel', { rid: this.requestRid }));
    } else if (this.phase === 'reading') {
      this.finish();
      void quietly(invoke('plugin:http|fetch_cancel_body', { rid: this.responseRid }));
      this.failBody?.(REQUEST_CANCELLED);
    }
  }

  private body(): ReadableStream<Uint8Array> {
    const open = bodyStreamOpener();
    // Where the shell streams bodies, the bytes come in one stream; elsewhere piece by piece.
    let direct: ReadableStreamDefaultReader<Uint8Array> | undefined;
    const next = async (): Promise<BodyPiece> => {
      if (open) {
        direct ??= (await open(this.responseRid)).getReader();
        const { done, value } = await direct.read();
        return { bytes: done ? undefined : value, last: done };
      }
      // Read until there is something to hand on: an empty piece must not stall the reader.
      for (;;) {
        const chunk = await invoke('plugin:http|fetch_read_body', { rid: this.responseRid });
        if (!(chunk instanceof Uint8Array) || chunk.length === 0) throw 'Malformed body chunk';
        // The last byte tells whether more follows (0) or the body is complete (1).
        const last = chunk[chunk.length - 1] === 1;
        // A view, not a copy: the marker byte stays behind in the shell's buffer.
        const bytes = chunk.length > 1 ? chunk.subarray(0, -1) : undefined;
        if (bytes || last || this.phase !== 'reading') return { bytes, last };
      }
    };
    const stop = (): void => {
      this.finish();
      // Before the stream opened the handle is the page's to give back; after, the stream's.
      void quietly(invoke('plugin:http|fetch_cancel_body', { rid: this.responseRid }));
      void direct?.cancel().catch(() => {});
    };
    const source: UnderlyingDefaultSource<Uint8Array> = {
      start: (controller) => {
        this.failBody = (reason) => {
          void direct?.cancel().catch(() => {});
          controller.error(reason);
        };
      },
      pull: async (controller) => {
        let piece: BodyPiece;
        try {
          piece = await next();
        } catch (reason) {
          if (this.phase !== 'reading') return;
          stop();
          controller.error(reason);
          return;
        }
        if (this.phase !== 'reading') return; // aborted while the read was under way
        if (piece.bytes) controller.enqueue(piece.bytes);
        if (piece.last) {
          this.finish();
          controller.close();
        }
      },
      cancel: () => {
        if (this.phase !== 'reading') return;
        stop();
      },
    };
    // A high-water mark of 0: read from the shell only when the caller asks for more.
    return new ReadableStream(source, { highWaterMark: 0 });
  }
}

/**
 * Builds the response the caller sees. The standard constructor refuses informational statuses
 * and filters some header names, so the native status, final URL and headers are laid over the
 * object, and again over each clone.
 */
function present(body: ReadableStream<Uint8Array> | null, head: ResponseHead): Response {
  const constructible = head.status >= 200 && head.status <= 599;
  return overlay(new Response(body, { status: constructible ? head.status : 200 }), head);
}

function overlay(response: Response, head: ResponseHead): Response {
  const nativeClone = response.clone.bind(response);
  Object.defineProperties(response, {
    status: { value: head.status },
    statusText: { value: head.statusText },
    ok: { value: head.status >= 200 && head.status <= 299 },
    url: { value: head.url },
    headers: { value: new Headers(head.headers) },
    clone: { value: () => overlay(nativeClone(), head) },
  });
  return response;
}

async function quietly(call: Promise<unknown>): Promise<void> {
  try {
    await call;
  } catch {
    // the handle is already gone
  }
}
