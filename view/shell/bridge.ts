// Typed access to the command bridge that the shell injects at document start.

/** What the shell puts on `window.__starvane` before any page script runs. */
export interface StarvaneBridge {
  label: string;
  /** `body` travels beside the call's text as bytes, never inside it. */
  invoke(cmd: string, args?: Record<string, unknown>, body?: Uint8Array): Promise<unknown>;
  registerChannel(handler: (message: unknown) => void): number;
  /**
   * A native fetch's response body, streamed straight from the shell; the response handle is
   * spent by it. Null where the shell offers no byte path, and absent from stand-ins.
   */
  openBody?: ((rid: number) => Promise<ReadableStream<Uint8Array>>) | null;
  /**
   * False where reading a body by calls is the faster road (WebKitGTK with the shell's page pipe),
   * though a stream could still open.
   */
  streamsBodies?: boolean;
}

declare global {
  interface Window {
    __starvane?: StarvaneBridge;
  }
}

export type LogicalSize = { Logical: { width: number; height: number } };

/** Request configuration of the native fetch; absent members are left to the shell's defaults. */
export interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: ProxyConfig;
  danger?: DangerousSettings;
}

export type ProxySetting =
  | string
  | { url: string; basicAuth?: { username: string; password: string }; noProxy?: string };

export interface ProxyConfig {
  all?: ProxySetting;
  http?: ProxySetting;
  https?: ProxySetting;
}

export interface DangerousSettings {
  acceptInvalidCerts?: boolean;
  acceptInvalidHostnames?: boolean;
}

export interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

/** What updater `check` answers when a newer build is offered. */
export interface UpdateDescription {
  /** The shell's handle on the offered update, until the page closes it. */
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** The download's progress, sent on the channel of updater `download` and `download_and_install`. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** The argument that names a channel registered with `openChannel`. */
export type ChannelArg = `__CHANNEL__:${number}`;

type LabelArgs = { label: string };
type RidArgs = { rid: number };
type NoArgs = Record<string, never>;

/** Every operation the view layer calls, with its arguments and result. */
export interface Commands {
  set_tray_status: { args: { tooltip: string }; result: null };
  'plugin:window|set_size': { args: LabelArgs & { value: LogicalSize }; result: null };
  'plugin:window|set_always_on_top': { args: LabelArgs & { value: boolean }; result: null };
  'plugin:window|hide': { args: LabelArgs; result: null };
  'plugin:window|show': { args: LabelArgs; result: null };
  'plugin:window|unminimize': { args: LabelArgs; result: null };
  'plugin:window|set_focus': { args: LabelArgs; result: null };
  'plugin:autostart|is_enabled': { args: NoArgs; result: boolean };
  'plugin:autostart|enable': { args: NoArgs; result: null };
  'plugin:autostart|disable': { args: NoArgs; result: null };
  'plugin:opener|open_url': { args: { url: string }; result: null };
  'plugin:http|fetch': { args: { clientConfig: ClientConfig }; result: number };
  'plugin:http|fetch_send': { args: RidArgs; result: ResponseHead };
  'plugin:http|fetch_read_body': { args: RidArgs; result: Uint8Array };
  'plugin:http|fetch_cancel': { args: RidArgs; result: null };
  'plugin:http|fetch_cancel_body': { args: RidArgs; result: null };
  'plugin:updater|check': { args: NoArgs; result: UpdateDescription | null };
  'plugin:updater|download': { args: { onEvent: ChannelArg; rid: number }; result: number };
  'plugin:updater|install': { args: { updateRid: number; bytesRid: number }; result: null };
  'plugin:updater|download_and_install': { args: { onEvent: ChannelArg; rid: number }; result: null };
  'plugin:process|restart': { args: NoArgs; result: null };
  'plugin:resources|close': { args: RidArgs; result: null };
  'plugin:secret|get': { args: { key: string }; result: string | null };
  'plugin:secret|set': { args: { key: string; value: string }; result: null };
  'plugin:secret|delete': { args: { key: string }; result: null };
}

export type Command = keyof Commands;

/** The bridge rejects with bare texts; so does this stand-in when the page runs outside the shell. */
const NO_BRIDGE = 'The companion shell is not available';

/** Calls sent and not yet answered, by command: a count the soak benchmark reads. */
const underWay = new Map<string, number>();

export function callsUnderWay(): Record<string, number> {
  return Object.fromEntries(underWay);
}

function counted<T>(cmd: string, answer: Promise<T>): Promise<T> {
  underWay.set(cmd, (underWay.get(cmd) ?? 0) + 1);
  const done = () => {
    const left = (underWay.get(cmd) ?? 1) - 1;
    if (left > 0) underWay.set(cmd, left);
    else underWay.delete(cmd);
  };
  answer.then(done, done);
  return answer;
}

function bridge(): StarvaneBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__starvane;
}

export function invoke<C extends Command>(
  cmd: C,
  ...args: Commands[C]['args'] extends NoArgs ? [] : [Commands[C]['args']]
): Promise<Commands[C]['result']> {
  const target = bridge();
  if (!target) return Promise.reject(NO_BRIDGE);
  // The shell is ours and answers each command with the documented shape.
  return counted(cmd, target.invoke(cmd, args[0] ?? {}) as Promise<Commands[C]['result']>);
}

/** A call whose request body goes to the shell as bytes beside its arguments. */
export function invokeWithBody<C extends Command>(
  cmd: C,
  args: Commands[C]['args'],
  body: Uint8Array | undefined,
): Promise<Commands[C]['result']> {
  const target = bridge();
  if (!target) return Promise.reject(NO_BRIDGE);
  return counted(
    cmd,
    target.invoke(cmd, args as Record<string, unknown>, body) as Promise<Commands[C]['result']>,
  );
}

/**
 * The body stream of a response handle, where the shell streams bodies and that is its fastest
 * road; null elsewhere.
 */
export function bodyStreamOpener(): ((rid: number) => Promise<ReadableStream<Uint8Array>>) | null {
  const target = bridge();
  const open = target?.openBody;
  return typeof open === 'function' && target?.streamsBodies !== false ? open : null;
}

/** The label of the calling window; every window operation names it. */
export function windowLabel(): string {
  return bridge()?.label ?? 'main';
}

/**
 * Registers a message handler with the shell and returns the channel argument that names it.
 * The shell delivers messages in order and forgets the handler after its end marker.
 */
export function openChannel(handler: (message: unknown) => void): ChannelArg {
  const target = bridge();
  if (!target) throw NO_BRIDGE;
  return `__CHANNEL__:${target.registerChannel(handler)}`;
}
