// A stand-in for what the shell injects, for unit tests only. The real shell is driven end to end.
import type { ClientConfig, ResponseHead, StarvaneBridge } from '../shell/bridge';

export interface FakeReply {
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
  /** Body pieces, each delivered by one read. */
  chunks?: (string | Uint8Array)[];
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  /** The bytes sent beside the arguments, if any. */
  body?: Uint8Array;
}

type Handler = (args: Record<string, unknown>) => unknown;

const encoder = new TextEncoder();

export class FakeBridge implements StarvaneBridge {
  label = 'main';
  readonly calls: Call[] = [];
  readonly secrets = new Map<string, string>();
  /** Answers a sent request; replaced by each test. */
  reply: (config: ClientConfig) => FakeReply | Promise<FakeReply> = () => ({ status: 200, chunks: ['{}'] });
  /** Overrides for single commands; a thrown value becomes the rejection. */
  readonly overrides = new Map<string, Handler>();

  private nextRid = 1;
  private readonly prepared = new Map<number, ClientConfig>();
  private readonly bodies = new Map<number, Uint8Array[]>();
  private readonly channels = new Map<number, (message: unknown) => void>();

  async invoke(
    cmd: string,
    args: Record<string, unknown> = {},
    body?: Uint8Array,
  ): Promise<unknown> {
    this.calls.push(body === undefined ? { cmd, args } : { cmd, args, body });
    const override = this.overrides.get(cmd);
    if (override) return override(args);
    switch (cmd) {
      case 'plugin:http|fetch': {
        const rid = this.nextRid++;
        this.prepared.set(rid, args.clientConfig as ClientConfig);
        return rid;
      }
      case 'plugin:http|fetch_send': {
        const config = this.prepared.get(args.rid as number);
        if (!config) throw 'invalid resource id';
        this.prepared.delete(args.rid as number);
        const reply = await this.reply(config);
        const rid = this.nextRid++;
        this.bodies.set(
          rid,
          (reply.chunks ?? []).map((c) => (typeof c === 'string' ? encoder.encode(c) : c)),
        );
        const head: ResponseHead = {
          status: reply.status,
          statusText: reply.statusText ?? '',
          url: reply.url ?? config.url,
          headers: reply.headers ?? [],
          rid,
        };
        return head;
      }
      case 'plugin:http|fetch_read_body': {
        const pieces = this.bodies.get(args.rid as number);
        if (!pieces) throw 'invalid resource id';
        const piece = pieces.shift();
        if (!piece) {
          this.bodies.delete(args.rid as number);
          return Uint8Array.of(1);
        }
        const chunk = new Uint8Array(piece.length + 1);
        chunk.set(piece);
        return chunk;
      }
      case 'plugin:http|fetch_cancel':
      case 'plugin:http|fetch_cancel_body':
        return null;
      case 'plugin:secret|get':
        return this.secrets.get(args.key as string) ?? null;
      case 'plugin:secret|set':
        this.secrets.set(args.key as string, args.value as string);
        return null;
      case 'plugin:secret|delete':
        this.secrets.delete(args.key as string);
        return null;
      default:
        return null;
    }
  }

  /** Set by `streamBodies`: response bodies then open as streams, as the real shell serves them. */
  openBody: ((rid: number) => Promise<ReadableStream<Uint8Array>>) | null = null;
  /** False as on WebKitGTK with the page pipe: bodies are read by calls though streams open. */
  streamsBodies?: boolean;
  /** Response handles whose body stream was opened, and those whose stream was cancelled. */
  readonly opened: number[] = [];
  readonly cancelledStreams: number[] = [];

  streamBodies(): void {
    this.openBody = async (rid) => {
      const pieces = this.bodies.get(rid);
      if (!pieces) throw 'Not Found';
      this.bodies.delete(rid);
      this.opened.push(rid);
      return new ReadableStream<Uint8Array>(
        {
          pull: (controller) => {
            const piece = pieces.shift();
            if (piece) controller.enqueue(piece);
            else controller.close();
          },
          cancel: () => {
            this.cancelledStreams.push(rid);
          },
        },
        { highWaterMark: 0 },
      );
    };
  }

  registerChannel(handler: (message: unknown) => void): number {
    const id = this.nextRid++;
    this.channels.set(id, handler);
    return id;
  }

  /** Sends messages in order on the channel that a call's argument names, as the shell does. */
  send(channelArg: unknown, ...messages: unknown[]): void {
    const id = Number(String(channelArg).replace(/^__CHANNEL__:/, ''));
    const handler = this.channels.get(id);
    if (!handler) throw new Error(`no channel ${String(channelArg)}`);
    for (const message of messages) handler(message);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** The configurations of the requests prepared so far, bodies decoded as text. */
  requests(): (ClientConfig & { body: string | null })[] {
    return this.calls
      .filter((c) => c.cmd === 'plugin:http|fetch')
      .map((c) => {
        const config = c.args.clientConfig as ClientConfig;
        const body = c.body ? new TextDecoder().decode(c.body) : null;
        return { ...config, body };
      });
  }
}

export function installBridge(): FakeBridge {
  const bridge = new FakeBridge();
  window.__starvane = bridge;
  return bridge;
}

export function removeBridge(): void {
  delete window.__starvane;
}
