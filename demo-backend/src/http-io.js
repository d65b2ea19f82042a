import { Refusal } from './refusal.js';

/** @typedef {import('node:http').IncomingMessage} Request */
/** @typedef {import('node:http').ServerResponse} Response */

/**
 * Reads the whole request body, refusing one larger than `limit` bytes.
 * @param {Request} req
 * @param {number} limit
 * @returns {Promise<Buffer>}
 */
export function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (Number.isFinite(declared) && declared > limit) {
      reject(new Refusal(413, `Body larger than ${limit} bytes`));
      req.resume();
      return;
    }
    /** @type {Buffer[]} */
    const chunks = [];
    let size = 0;
    let refused = false;
    req.on('data', (/** @type {Buffer} */ chunk) => {
      if (refused) return;
      size += chunk.length;
      if (size > limit) {
        refused = true;
        reject(new Refusal(413, `Body larger than ${limit} bytes`));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!refused) resolve(Buffer.concat(chunks));
    });
    req.on('error', reject);
  });
}

/**
 * Reads a JSON body; an empty body gives undefined.
 * @param {Request} req
 * @param {number} [limit]
 * @returns {Promise<unknown>}
 */
export async function readJson(req, limit = 1 << 20) {
  const text = (await readBody(req, limit)).toString('utf8');
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new Refusal(400, 'Malformed JSON body');
  }
}

/**
 * @param {Response} res
 * @param {number} status
 * @param {unknown} value
 */
export function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
  });
  res.end(body);
}

/**
 * @param {Response} res
 * @param {number} status
 * @param {string | string[]} message
 */
export function sendMessage(res, status, message) {
  sendJson(res, status, { message });
}

/**
 * Answers a thrown value: a refusal as its status and message, anything else as a 500 whose
 * detail goes to the server's log and not to the client.
 * @param {Response} res
 * @param {unknown} err
 */
export function sendFailure(res, err) {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  if (err instanceof Refusal) {
    sendMessage(res, err.status, err.reply);
    return;
  }
  console.error('demo-backend: unexpected failure:', err);
  sendMessage(res, 500, 'Internal server error');
}

/**
 * Whether the request comes from this machine.
 * @param {Request} req
 */
export function fromLoopback(req) {
  const addr = req.socket.remoteAddress ?? '';
  return addr === '::1' || /^(::ffff:)?127\./.test(addr);
}

/** @param {number} ms */
export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
