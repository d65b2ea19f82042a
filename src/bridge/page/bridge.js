// The page side of the command bridge: window.__starvane.
//
// The wire is the shell's (bridge/wire.h): a call is one text, the JSON envelope with the token,
// the name and the call's id leading, then optionally "\n" and a body part: "b" + base64 for a
// few bytes, or "t" + the ticket under which the bytes were handed to the private origin's byte
// path beforehand. A reply is "j" + JSON, "b" + base64, "t" + ticket (bytes to fetch from the
// byte path) or "e" + failure text.
//
// A carrier moves the texts for one web view: WebKit's message handler answers each posted text
// with the reply as a promise; WebView2's posts nothing back, so the shell posts the reply as a
// message "<id>:<reply>" and the carrier hands it to the call waiting under that id. Bytes do not
// ride either: they go through fetch() on the shell's own origin, response bodies of native
// fetch in whole pieces. Where the shell's extension in this web process offers its pipe (WebKitGTK),
// bytes under tickets go that way instead, as sealed files beside WebKit's messages: WebKit
// reads a response of the shell's scheme 8 KiB per message, which makes the byte path several
// times slower there. Only pages of the shell's own origin get the call token that the shell
// checks, on calls and on the byte path alike; any other page can still call, and is refused.
/* exported installBridge */
function installBridge(win, config) {
  if (win.__starvane) return;
  // Keep the originals: a page script that replaces them later must not see or alter our traffic.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const Bytes = win.Uint8Array || Uint8Array;
  const Stream = win.ReadableStream || ReadableStream;
  const fetch = typeof win.fetch === 'function' ? win.fetch.bind(win) : null;
  const token = win.location.origin === config.origin ? config.token : '';
  // Picked up and removed at once, so no later script can reach it; the shell's own pages only.
  const pipe = win.__starvanePipe;
  if (pipe !== undefined) delete win.__starvanePipe;
  const hasPipe = !!token && !!pipe && typeof pipe.take === 'function' && typeof pipe.put === 'function';
  const takeFromPipe = hasPipe ? pipe.take : null;
  const putInPipe = hasPipe ? pipe.put : null;

  const failure = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  // WebKit: the handler's postMessage resolves with the reply.
  const webkitCarrier = () => {
    const handler = win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers[config.handler];
    if (!handler || typeof handler.postMessage !== 'function') return null;
    const post = handler.postMessage.bind(handler);
    return { send: (id, text) => post(text) };
  };
  // WebView2: replies come back as messages, matched to their calls by id.
  const webviewCarrier = () => {
    const webview = win.chrome && win.chrome.webview;
    if (!webview || typeof webview.postMessage !== 'function') return null;
    const post = webview.postMessage.bind(webview);
    const waiting = new Map();
    webview.addEventListener('message', (event) => {
      const data = event && event.data;
      if (typeof data !== 'string') return;
      const colon = data.indexOf(':');
      const id = colon > 0 ? Number(data.slice(0, colon)) : NaN;
      const settle = waiting.get(id);
      if (!settle) return;
      waiting.delete(id);
      settle(data.slice(colon + 1));
    });
    return {
      send: (id, text) =>
        new Promise((resolve, reject) => {
          waiting.set(id, resolve);
          try {
            post(text);
          } catch (error) {
            waiting.delete(id);
            reject(error);
          }
        }),
    };
  };
  const carrier = webkitCarrier() || webviewCarrier();
  if (!carrier) return;

  // Native where the engine has it; small bodies only, the rest takes the byte path.
  const fromBase64 = Bytes.fromBase64
    ? (text) => Bytes.fromBase64(text)
    : (text) => Bytes.from(win.atob(text), (c) => c.charCodeAt(0));
  const toBase64 = Bytes.prototype.toBase64
    ? (bytes) => bytes.toBase64()
    : (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return win.btoa(text);
      };

  // The byte path, on the shell's own origin and for its own pages only.
  const bytePath = token && fetch && config.bytePath ? config.origin + config.bytePath + token + '/' : null;
  const inlineBelow = typeof config.inlineBytesBelow === 'number' ? config.inlineBytesBelow : 16384;
  const refusal = async (response) => {
    let text = '';
    try {
      text = await response.text();
    } catch {
      // the reason is all there is
    }
    return text || response.statusText || 'the byte path answered ' + response.status;
  };
  const putBytes = async (bytes) => {
    const response = await fetch(bytePath + 'bytes', { method: 'POST', body: bytes, cache: 'no-store' });
    if (!response.ok) throw await refusal(response);
    return Number(await response.text());
  };
  // The shell numbers tickets once for both roads: bytes not in the pipe wait on the byte path.
  const takeBytes = async (ticket) => {
    const piped = takeFromPipe ? takeFromPipe(Number(ticket)) : null;
    if (piped instanceof Bytes) return piped;
    if (!bytePath) throw 'malformed reply: its bytes did not arrive';
    const response = await fetch(bytePath + 'bytes/' + ticket, { cache: 'no-store' });
    if (!response.ok) throw 'malformed reply: its bytes did not arrive';
    return new Bytes(await response.arrayBuffer());
  };

  const decode = (reply) => {
    if (typeof reply !== 'string' || reply.length === 0) throw 'malformed reply';
    const rest = reply.slice(1);
    switch (reply[0]) {
      case 'j':
        return parse(rest);
      case 'b':
        return fromBase64(rest);
      case 't':
        return takeBytes(rest);
      case 'e':
        throw rest;
      default:
        throw 'malformed reply';
    }
  };
  // A page with the pipe keeps to it (its tickets are the extension's, not the byte path's);
  // should a file not be made, the bytes go as text.
  const bodyPart = async (body) => {
    if (body.length < inlineBelow) return 'b' + toBase64(body);
    if (putInPipe) {
      const ticket = putInPipe(body);
      return typeof ticket === 'number' ? 't' + ticket : 'b' + toBase64(body);
    }
    return bytePath ? 't' + (await putBytes(body)) : 'b' + toBase64(body);
  };

  let nextId = 1;
  // The token, the name and the id lead the envelope: the shell decides who calls from them alone.
  const invoke = async (cmd, args, body) => {
    const id = nextId++;
    let text;
    try {
      text = stringify({ token, cmd: String(cmd), id, args: args === undefined ? {} : args });
    } catch (error) {
      throw failure(error);
    }
    if (body !== undefined && !(body instanceof Bytes)) throw 'malformed call: a body must be a Uint8Array';
    try {
      if (body !== undefined) text += '\n' + (await bodyPart(body));
      return await decode(await carrier.send(id, text));
    } catch (error) {
      throw failure(error);
    }
  };

  // A native fetch's response body, read from the shell in whole pieces at single-use addresses
  // (piece 1, 2, … until the shell answers 204 for the end). The next piece is asked for only when
  // the reader wants more, so the web view never holds more than a piece the page asked for.
  // Resolves once the first piece is there; a body opened before answers its failure text.
  const openBody = async (rid) => {
    const address = bytePath + 'body/' + rid + '/';
    let next = 1;
    const piece = async () => {
      const response = await fetch(address + next++, { cache: 'no-store' });
      if (response.status === 204) return null;
      if (!response.ok) throw await refusal(response);
      return new Bytes(await response.arrayBuffer());
    };
    const first = await piece();
    return new Stream(
      {
        start: (controller) => (first ? controller.enqueue(first) : controller.close()),
        pull: async (controller) => {
          const bytes = await piece();
          if (bytes) controller.enqueue(bytes);
          else controller.close();
        },
      },
      { highWaterMark: 0 },
    );
  };

  // Channels: messages are numbered by the shell and delivered strictly in that order.
  const channels = new Map();
  let nextChannel = 1;
  const registerChannel = (onMessage) => {
    const id = nextChannel++;
    channels.set(id, { onMessage, next: 0, held: new Map(), end: -1 });
    return id;
  };
  const deliver = (id, index, message, isEnd) => {
    const channel = channels.get(id);
    if (!channel) return;
    if (isEnd) channel.end = index;
    else channel.held.set(index, message);
    while (channel.held.has(channel.next)) {
      const next = channel.held.get(channel.next);
      channel.held.delete(channel.next);
      channel.next += 1;
      try {
        channel.onMessage(next);
      } catch (error) {
        win.setTimeout(() => {
          throw error;
        });
      }
    }
    if (channel.end === channel.next) channels.delete(id);
  };

  const bridge = {};
  Object.defineProperties(bridge, {
    label: { value: config.label, enumerable: true },
    invoke: { value: invoke, enumerable: true },
    registerChannel: { value: registerChannel, enumerable: true },
    unregisterChannel: { value: (id) => channels.delete(id), enumerable: true },
    openBody: { value: bytePath ? openBody : null, enumerable: true },
    // Whether a streamed body is the fastest road for a response; with the pipe, reading it by
    // calls is.
    streamsBodies: { value: !!bytePath && !hasPipe, enumerable: true },
    __deliver: { value: deliver },
  });
  Object.defineProperty(win, '__starvane', { value: Object.freeze(bridge), enumerable: false });
}
