import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { desktopOperations } from './api.js';
import { Clock } from './clock.js';
import { controlRoutes } from './control.js';
import { carriesControlSecret, issueControlSecret } from './control-secret.js';
import { FaultBook } from './faults.js';
import { Game } from './game.js';
import { fromLoopback, sendFailure, sendJson, sendMessage, sleep } from './http-io.js';
import { LiveChannel } from './live.js';
import { Refusal } from './refusal.js';
import { ReleaseShelf } from './releases.js';
import { Signer } from './signer.js';
import { TokenStore } from './tokens.js';

/** @typedef {import('node:http').IncomingMessage} Request */
/** @typedef {import('node:http').ServerResponse} Response */
/** @typedef {import('./api.js').Operation} Operation */
/** @typedef {import('./faults.js').Fault} Fault */

export const HOST = '127.0.0.1';
export const DEFAULT_PORT = 8787;
export const DEFAULT_DATA_DIR = fileURLToPath(new URL('../data/', import.meta.url));
const TICK_MS = 1000;

/**
 * @typedef {object} StartOptions
 * @property {number} [port] 0 picks a free port; 8787 when not given
 * @property {string} [dataDir] holds the signing keys and the releases folder
 * @property {Clock} [clock] a clock the caller keeps a hand on
 * @property {boolean} [log] one line per request on standard error
 */

/**
 * @typedef {object} RunningServer
 * @property {string} url base URL, e.g. "http://127.0.0.1:8787"
 * @property {number} port
 * @property {Clock} clock
 * @property {Game} game
 * @property {Signer} signer
 * @property {string} controlSecret what the control interface wants as "Authorization: Bearer …"
 * @property {string} controlSecretFile where it was written (mode 0600)
 * @property {() => Promise<void>} close
 */

/**
 * Starts the demo backend on loopback.
 * @param {StartOptions} [options]
 * @returns {Promise<RunningServer>}
 */
export async function startServer(options = {}) {
  const { port = DEFAULT_PORT, dataDir = DEFAULT_DATA_DIR, clock = new Clock(), log = false } = options;
  const game = new Game(clock);
  const tokens = new TokenStore();
  const faults = new FaultBook();
  const signer = new Signer(join(dataDir, 'keys'));
  const shelf = new ReleaseShelf(join(dataDir, 'releases'), signer);
  const { secret: controlSecret, file: controlSecretFile } = await issueControlSecret(dataDir);
  let url = '';
  let boundPort = 0;

  const operations = desktopOperations({ game, tokens, shelf, baseUrl: () => url });
  const http = createServer();
  // Socket.IO takes the requests for its own path and hands the rest on to the handlers
  // added before it.
  http.on('request', (req, res) => {
    const started = Date.now();
    if (log) res.on('finish', () => console.error(`${req.method} ${req.url?.split('?')[0]} ${res.statusCode} ${Date.now() - started}ms`));
    handle(req, res).catch((err) => sendFailure(res, err));
  });
  const live = new LiveChannel(http, game);
  /** @type {Map<string, number>} how often each REST operation was asked for since start or reset */
  const calls = new Map();
  const control = controlRoutes({ game, clock, tokens, faults, live, shelf, calls, operations: operations.map((o) => o.name) });

  /**
   * @param {Request} req
   * @param {Response} res
   */
  async function handle(req, res) {
    const target = new URL(req.url ?? '/', 'http://localhost');
    const path = target.pathname;
    if (path.startsWith('/desktop/')) await desktop(req, res, path, target.searchParams);
    else if (path.startsWith('/__control/')) await controlRequest(req, res, path);
    else sendMessage(res, 404, 'Not found');
  }

  /**
   * @param {Request} req
   * @param {Response} res
   * @param {string} path
   * @param {URLSearchParams} query
   */
  async function desktop(req, res, path, query) {
    // Bearer tokens, not cookies: any origin may call, which keeps the view layer usable in
    // a browser during development.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type',
        'Access-Control-Max-Age': '600',
      });
      res.end();
      return;
    }
    const { op, params } = pick(operations, req, path);
    calls.set(op.name, (calls.get(op.name) ?? 0) + 1);
    const fault = faults.take(op.name);
    if (fault && (await answerFault(res, fault))) return;
    const email = op.signedIn ? signedInEmail(req) : null;
    const player = email === null ? game.demo : game.playerByEmail(email);
    if (!player) throw new Refusal(401, 'Invalid or revoked device token');
    const reply = await op.run({ req, res, params, query, player });
    live.publishAll();
    if (reply !== undefined) sendJson(res, 200, reply);
  }

  /**
   * @param {Request} req
   * @returns {string} the e-mail of the token's account
   */
  function signedInEmail(req) {
    const header = req.headers.authorization ?? '';
    const m = /^Bearer +(\S+) *$/i.exec(header);
    if (!m) throw new Refusal(401, 'Missing device token');
    const email = tokens.lookup(m[1] ?? '');
    if (email === undefined) throw new Refusal(401, 'Invalid or revoked device token');
    return email;
  }

  /**
   * @param {Request} req
   * @param {Response} res
   * @param {string} path
   */
  async function controlRequest(req, res, path) {
    // Only tests on this machine: no web page (it would send Origin) and no name that could
    // have been rebound to loopback by a page's DNS.
    const host = (req.headers.host ?? '').toLowerCase();
    const localHost = [`127.0.0.1:${boundPort}`, `localhost:${boundPort}`, `[::1]:${boundPort}`].includes(host);
    if (!fromLoopback(req) || !localHost || req.headers.origin !== undefined) {
      throw new Refusal(403, 'The control interface answers local test tools only');
    }
    if (!carriesControlSecret(req.headers.authorization, controlSecret)) {
      throw new Refusal(401, 'Send the control secret of this run (file control-secret in the data folder) as "Authorization: Bearer <secret>"');
    }
    const { op, params } = pick(control, req, path);
    const reply = await op.run(req, params);
    live.publishAll();
    sendJson(res, 200, reply ?? null);
  }

  const ticker = setInterval(() => {
    try {
      game.settleAll();
      live.publishAll();
    } catch (err) {
      console.error('demo-backend: tick failed:', err);
    }
  }, TICK_MS);

  try {
    await signer.ensureKeys();
  } catch (err) {
    // The game still works; only the update endpoint needs the keys, and it reports the cause.
    console.error(`demo-backend: no update signing key: ${err instanceof Error ? err.message : err}`);
  }

  await new Promise((resolve, reject) => {
    http.once('error', reject);
    http.listen(port, HOST, () => {
      http.off('error', reject);
      resolve(undefined);
    });
  }).catch((err) => {
    clearInterval(ticker);
    throw err;
  });
  const address = http.address();
  boundPort = typeof address === 'object' && address ? address.port : port;
  url = `http://${HOST}:${boundPort}`;

  let closing = /** @type {Promise<void> | null} */ (null);
  return {
    url,
    port: boundPort,
    clock,
    game,
    signer,
    controlSecret,
    controlSecretFile,
    close() {
      closing ??= (async () => {
        clearInterval(ticker);
        const done = live.close();
        http.closeAllConnections();
        await done;
      })();
      return closing;
    },
  };
}

const FILLER = Buffer.alloc(64 * 1024, 'x');

/**
 * Writes `["xxx…"]`, `total` bytes long (or without end), at the pace the client reads; with
 * `stall`, only a first piece, then holds the connection open until the client goes away.
 * @param {Response} res
 * @param {number | null} total
 * @param {boolean} stall
 */
async function sendFiller(res, total, stall) {
  const gone = new Promise((resolve) => res.once('close', () => resolve(undefined)));
  res.write('["');
  if (stall) {
    res.write(FILLER.subarray(0, 1024));
    await gone;
    return;
  }
  let left = (total ?? 0) - 4;
  while (left > 0 && !res.destroyed) {
    const piece = left >= FILLER.length ? FILLER : FILLER.subarray(0, left);
    left -= piece.length;
    if (!res.write(piece)) {
      await Promise.race([new Promise((resolve) => res.once('drain', () => resolve(undefined))), gone]);
    }
  }
  if (!res.destroyed) res.end('"]');
}

/**
 * Finds the route for a request: 404 when no path matches, 405 when only the method is wrong.
 * @template {{ method: string, path: RegExp }} R
 * @param {R[]} routes
 * @param {Request} req
 * @param {string} path
 * @returns {{ op: R, params: string[] }}
 */
function pick(routes, req, path) {
  const matching = routes.filter((r) => r.path.test(path));
  if (matching.length === 0) throw new Refusal(404, 'Not found');
  const op = matching.find((r) => r.method === req.method);
  if (!op) throw new Refusal(405, `Use ${matching.map((r) => r.method).join(' or ')} here`);
  const groups = /** @type {RegExpExecArray} */ (op.path.exec(path)).slice(1);
  try {
    return { op, params: groups.map((g) => decodeURIComponent(g ?? '')) };
  } catch {
    throw new Refusal(400, 'Malformed path');
  }
}

/**
 * Plays a fault a test asked for. Returns whether the answer has been given; a fault that only
 * delays lets the operation run afterwards.
 * @param {Response} res
 * @param {Fault} fault
 */
async function answerFault(res, fault) {
  if (fault.delayMs > 0) await sleep(fault.delayMs);
  if (fault.status === null && fault.body === null && fault.bodyBytes === null && fault.neverEnds === null) return false;
  const status = fault.status ?? 200;
  if (fault.bodyBytes !== null || fault.neverEnds !== null) {
    // No declared length: a client learns the size only by reading.
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    await sendFiller(res, fault.neverEnds === 'stream' ? Number.POSITIVE_INFINITY : fault.bodyBytes, fault.neverEnds === 'stall');
  } else if (fault.body !== null) {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(fault.body);
  } else if (status === 204 || status === 304) {
    res.writeHead(status);
    res.end();
  } else {
    sendJson(res, status, { message: fault.message ?? `Injected failure (${status})` });
  }
  return true;
}
