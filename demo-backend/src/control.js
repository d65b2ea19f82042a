import { BodyReader } from './body-reader.js';
import { readFault } from './faults.js';
import { readBody, readJson } from './http-io.js';
import { roomOf } from './live.js';
import { applyPatch } from './player-patch.js';
import { RULES } from './catalogue.js';

/** @typedef {import('./game.js').Game} Game */
/** @typedef {import('./game.js').Player} Player */
/** @typedef {import('./clock.js').Clock} Clock */
/** @typedef {import('./tokens.js').TokenStore} TokenStore */
/** @typedef {import('./faults.js').FaultBook} FaultBook */
/** @typedef {import('./live.js').LiveChannel} LiveChannel */
/** @typedef {import('./releases.js').ReleaseShelf} ReleaseShelf */
/** @typedef {import('node:http').IncomingMessage} Request */

/**
 * @typedef {object} ControlDeps
 * @property {Game} game
 * @property {Clock} clock
 * @property {TokenStore} tokens
 * @property {FaultBook} faults
 * @property {LiveChannel} live
 * @property {ReleaseShelf} shelf
 * @property {Map<string, number>} calls how often each REST operation was asked for
 * @property {readonly string[]} operations names of the REST operations, for faults
 */

/**
 * @typedef {object} ControlRoute
 * @property {string} method
 * @property {RegExp} path
 * @property {(req: Request, params: string[]) => Promise<unknown>} run
 */

const MAX_UPLOAD = 512 * 1024 * 1024;

/**
 * The test control interface under /__control/. It reaches into the game directly, so it is
 * only served to loopback callers that are not web pages (see server.js).
 * @param {ControlDeps} deps
 * @returns {ControlRoute[]}
 */
export function controlRoutes({ game, clock, tokens, faults, live, shelf, calls, operations }) {
  /** @param {Player} p */
  const snapshot = (p) => ({
    now: clock.now(),
    frozen: clock.frozen,
    state: game.state(p),
    eligibility: game.eligibility(p),
    inventory: Object.fromEntries(p.inventory),
    unread: game.unread(p),
    nextIncomeAt: p.incomeAnchor + RULES.incomeEveryMs,
    nextNewsAt: p.nextNewsAt,
    alarms: game.alarms(p),
    tokens: tokens.countOf(p.email),
    room: roomOf(p),
  });

  return [
    {
      method: 'GET',
      path: /^\/__control\/state$/,
      async run() {
        return { ...snapshot(game.demo), faults: faults.list(), sockets: live.sockets() };
      },
    },
    {
      method: 'GET',
      path: /^\/__control\/calls$/,
      async run() {
        return Object.fromEntries(calls);
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/reset$/,
      async run() {
        game.reset();
        faults.clear();
        calls.clear();
        return snapshot(game.demo);
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/clock$/,
      async run(req) {
        const r = new BodyReader(await readJson(req));
        const frozen = r.has('frozen') ? r.flag('frozen') : null;
        const setMs = r.has('setMs') ? r.number('setMs') : null;
        const advanceMs = r.has('advanceMs') ? r.number('advanceMs') : null;
        r.done();
        if (frozen === true) clock.freeze();
        if (setMs !== null) clock.set(setMs);
        if (advanceMs !== null) clock.advance(advanceMs);
        if (frozen === false) clock.resume();
        game.settleAll();
        return { now: clock.now(), frozen: clock.frozen };
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/player$/,
      async run(req) {
        applyPatch(game, game.demo, await readJson(req));
        return snapshot(game.demo);
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/stock$/,
      async run(req) {
        const r = new BodyReader(await readJson(req));
        const shopId = r.identifier('shopId');
        const itemId = r.identifier('itemId');
        const stock = r.raw('stock');
        if (stock !== null && !(Number.isInteger(stock) && /** @type {number} */ (stock) >= 0)) {
          r.problem('stock must be a whole number of units, or null for no limit');
        }
        r.done();
        game.setStock(String(shopId), itemId, /** @type {number | null} */ (stock));
        return game.shop(game.demo, String(shopId));
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/events$/,
      async run(req) {
        const r = new BodyReader(await readJson(req));
        const description = r.text('description');
        const read = r.has('read') ? r.flag('read') : false;
        const at = r.raw('date_added');
        const ms = at === undefined ? game.now() : typeof at === 'string' ? Date.parse(at) : typeof at === 'number' ? at : Number.NaN;
        if (Number.isNaN(ms)) r.problem('date_added must be an ISO date-time text or epoch milliseconds');
        r.done();
        game.settle(game.demo);
        return game.addEvent(game.demo, description, ms, read);
      },
    },
    {
      method: 'GET',
      path: /^\/__control\/faults$/,
      async run() {
        return faults.list();
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/faults$/,
      async run(req) {
        const fault = readFault(new BodyReader(await readJson(req)), operations);
        faults.add(fault);
        return fault;
      },
    },
    {
      method: 'DELETE',
      path: /^\/__control\/faults$/,
      async run() {
        faults.clear();
        return faults.list();
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/emit$/,
      async run(req) {
        const r = new BodyReader(await readJson(req));
        const event = r.text('event');
        const room = r.has('room') ? r.text('room') : roomOf(game.demo);
        r.done();
        const args = r.has('payload') ? [r.raw('payload')] : [];
        return { event, room, sockets: await live.emit(room, event, args) };
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/flood$/,
      async run(req) {
        const r = new BodyReader(await readJson(req));
        const event = r.text('event');
        const payload = r.has('payload') ? r.raw('payload') : undefined;
        const step = r.has('step') ? r.raw('step') : {};
        const perSecond = r.wholeNumber('perSecond', 1, 10_000);
        const durationMs = r.wholeNumber('durationMs', 1, 60_000);
        const room = r.has('room') ? r.text('room') : roomOf(game.demo);
        const isRecord = (/** @type {unknown} */ v) => typeof v === 'object' && v !== null && !Array.isArray(v);
        const steps = isRecord(step) ? Object.entries(/** @type {object} */ (step)) : [];
        if (!isRecord(step) || steps.some(([, v]) => typeof v !== 'number')) r.problem('step must be an object of numbers');
        if (steps.length > 0 && !isRecord(payload)) r.problem('step needs an object payload');
        r.done();
        const sent = await live.flood(
          room,
          event,
          /** @type {Record<string, unknown> | undefined} */ (payload),
          /** @type {Record<string, number>} */ (Object.fromEntries(steps)),
          perSecond,
          durationMs,
        );
        return { event, room, sent };
      },
    },
    {
      method: 'GET',
      path: /^\/__control\/sockets$/,
      async run() {
        return live.sockets();
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/disconnect$/,
      async run(req) {
        const r = new BodyReader((await readJson(req)) ?? {});
        const socketId = r.has('socketId') ? r.text('socketId') : undefined;
        const transportOnly = r.has('transportOnly') ? r.flag('transportOnly') : false;
        r.done();
        return { disconnected: live.disconnect({ socketId, transportOnly }) };
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/revoke$/,
      async run(req) {
        const r = new BodyReader((await readJson(req)) ?? {});
        const token = r.has('token') ? r.text('token') : null;
        r.done();
        const revoked = token === null ? tokens.revokeAllOf(game.demo.email) : Number(tokens.revoke(token));
        return { revoked };
      },
    },
    {
      method: 'GET',
      path: /^\/__control\/releases$/,
      async run() {
        return (await shelf.releases()).map((rel) => ({ ...rel, platforms: Object.fromEntries(rel.platforms) }));
      },
    },
    {
      method: 'POST',
      path: /^\/__control\/releases$/,
      async run(req) {
        const r = new BodyReader(await readJson(req, MAX_UPLOAD));
        const version = r.text('version');
        const notes = r.has('notes') ? r.text('notes') : null;
        const pubDate = r.has('pub_date') ? r.text('pub_date') : null;
        const files = r.raw('files');
        /** @type {{ platform: string, name: string, content: Buffer }[]} */
        const builds = [];
        if (!Array.isArray(files) || files.length === 0) {
          r.problem('files must be a list of { platform, name, contentBase64 }');
        } else {
          files.forEach((f, i) => {
            const fr = new BodyReader(f);
            const platform = fr.text('platform');
            const name = fr.text('name');
            const content = fr.text('contentBase64');
            try {
              fr.done();
              builds.push({ platform, name, content: Buffer.from(content, 'base64') });
            } catch (err) {
              r.problem(`files[${i}]: ${err instanceof Error ? err.message : String(err)}`);
            }
          });
        }
        r.done();
        return shelf.add({ version, notes, pub_date: pubDate }, builds);
      },
    },
    {
      method: 'PUT',
      path: /^\/__control\/releases\/([^/]+)\/([^/]+)\/([^/]+)$/,
      async run(req, [version = '', platform = '', name = '']) {
        const content = await readBody(req, MAX_UPLOAD);
        return shelf.add({ version }, [{ platform, name, content }]);
      },
    },
  ];
}
