// The page side of the command bridge: window.__starvane.
//
// Calls travel as JSON text so member order survives. WebKit carries a message's value as a tree
// of plain values, in which a typed array would become one member per byte, so bytes take another
// road: where the shell's extension in this process offers its pipe, a request body (a
// Uint8Array) is put into it and the call carries the ticket, [text, ticket], and a binary result
// comes back as "t" + ticket to redeem. Without the pipe both travel as base64 text: [text,
// base64] and "b" + base64. Other results come back as "j" + JSON. Only pages of the shell's own
// origin get the call token that the shell checks; any other page can still call, and is refused.
/* exported installBridge */
function installBridge(win, config) {
  const handler = win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers[config.handler];
  if (!handler || win.__starvane) return;
  // Keep the originals: a page script that replaces them later must not see or alter our traffic.
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const Bytes = win.Uint8Array || Uint8Array;
  // Native where the engine has it; both directions move megabytes.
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
  const token = win.location.origin === config.origin ? config.token : '';
  // Picked up and removed at once, so no later script can reach it.
  const pipe = win.__starvanePipe;
  if (pipe !== undefined) delete win.__starvanePipe;
  const take = pipe && typeof pipe.take === 'function' ? pipe.take : null;
  const put = pipe && typeof pipe.put === 'function' ? pipe.put : null;

  const redeem = (ticket) => {
    const bytes = take ? take(Number(ticket)) : null;
    if (!(bytes instanceof Bytes)) throw 'malformed reply: its bytes did not arrive';
    return bytes;
  };
  const decode = (reply) => {
    if (typeof reply !== 'string' || reply.length === 0) return null;
    if (reply[0] === 't') return redeem(reply.slice(1));
    return reply[0] === 'b' ? fromBase64(reply.slice(1)) : parse(reply.slice(1));
  };
  // A few kilobytes cost less as text than as a file and a second message.
  const PIPE_MIN_BYTES = 16 * 1024;
  const bodyPart = (body) => {
    const ticket = put && body.length >= PIPE_MIN_BYTES ? put(body) : null;
    return typeof ticket === 'number' ? ticket : toBase64(body);
  };
  const failure = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  // The token and the name lead the envelope: the shell decides who calls from them alone.
  const invoke = (cmd, args, body) => {
    let envelope;
    try {
      envelope = stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(failure(error));
    }
    if (body !== undefined && !(body instanceof Bytes)) {
      return Promise.reject('malformed call: a body must be a Uint8Array');
    }
    return post(body === undefined ? envelope : [envelope, bodyPart(body)]).then(decode, (error) =>
      Promise.reject(failure(error)),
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
    __deliver: { value: deliver },
  });
  Object.defineProperty(win, '__starvane', { value: Object.freeze(bridge), enumerable: false });
}
