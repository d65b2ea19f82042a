import { open } from 'node:fs/promises';
import { pipeline } from 'node:stream/promises';
import { BodyReader } from './body-reader.js';
import { Refusal } from './refusal.js';
import { readJson } from './http-io.js';
import { sameSecret } from './tokens.js';

/** @typedef {import('./game.js').Game} Game */
/** @typedef {import('./game.js').Player} Player */
/** @typedef {import('./tokens.js').TokenStore} TokenStore */
/** @typedef {import('./releases.js').ReleaseShelf} ReleaseShelf */
/** @typedef {import('node:http').IncomingMessage} Request */
/** @typedef {import('node:http').ServerResponse} Response */

/**
 * @typedef {object} Call
 * @property {Request} req
 * @property {Response} res
 * @property {string[]} params path parameters, decoded
 * @property {URLSearchParams} query
 * @property {Player} player the signed-in player (operations without a token get none)
 */

/**
 * @typedef {object} Operation
 * @property {string} name
 * @property {string} method
 * @property {RegExp} path
 * @property {boolean} signedIn whether it needs a device token
 * @property {(call: Call) => Promise<unknown>} run its JSON reply, or undefined when it answered itself
 */

/**
 * @typedef {object} ApiDeps
 * @property {Game} game
 * @property {TokenStore} tokens
 * @property {ReleaseShelf} shelf
 * @property {() => string} baseUrl
 */

const MAX_QUANTITY = 1_000_000;
const MAX_ALARM_ID = 1_999_999_999;

/**
 * The REST operations under /desktop/, each with the name that tests use to single it out.
 * @param {ApiDeps} deps
 * @returns {Operation[]}
 */
export function desktopOperations({ game, tokens, shelf, baseUrl }) {
  return [
    {
      name: 'login',
      method: 'POST',
      path: /^\/desktop\/login$/,
      signedIn: false,
      async run({ req }) {
        const r = new BodyReader(await readJson(req));
        const email = r.text('email');
        const code = r.text('code');
        r.done();
        const player = game.playerByEmail(email.trim());
        // Both checks run every time, so a wrong e-mail takes as long as a wrong code.
        const codeOk = sameSecret(code.trim(), player?.code ?? '\u0000no account');
        if (!player || !codeOk) throw new Refusal(403, 'Invalid e-mail or Companion Code');
        return { token: tokens.issue(player.email) };
      },
    },
    {
      name: 'getState',
      method: 'GET',
      path: /^\/desktop\/state$/,
      signedIn: true,
      async run({ player }) {
        return game.state(player);
      },
    },
    {
      name: 'getDestinations',
      method: 'GET',
      path: /^\/desktop\/destinations$/,
      signedIn: true,
      async run({ player }) {
        return game.destinations(player);
      },
    },
    {
      name: 'depart',
      method: 'POST',
      path: /^\/desktop\/depart$/,
      signedIn: true,
      async run({ req, player }) {
        const r = new BodyReader(await readJson(req));
        const destinationId = r.identifier('destinationId');
        const speedTier = r.wholeNumber('speedTier', 1, 4);
        r.done();
        return game.depart(player, destinationId, speedTier);
      },
    },
    {
      name: 'returnHome',
      method: 'POST',
      path: /^\/desktop\/return$/,
      signedIn: true,
      async run({ req, player }) {
        new BodyReader((await readJson(req)) ?? {}).done();
        return game.returnHome(player);
      },
    },
    {
      name: 'getShops',
      method: 'GET',
      path: /^\/desktop\/shops$/,
      signedIn: true,
      async run({ player }) {
        return game.stations(player);
      },
    },
    {
      name: 'getShop',
      method: 'GET',
      path: /^\/desktop\/shop\/([^/]+)$/,
      signedIn: true,
      async run({ params, player }) {
        return game.shop(player, params[0] ?? '');
      },
    },
    {
      name: 'buyItem',
      method: 'POST',
      path: /^\/desktop\/shop\/([^/]+)\/buy$/,
      signedIn: true,
      async run({ req, params, player }) {
        const { itemId, quantity } = readTrade(await readJson(req));
        return game.buy(player, params[0] ?? '', itemId, quantity);
      },
    },
    {
      name: 'sellItem',
      method: 'POST',
      path: /^\/desktop\/shop\/([^/]+)\/sell$/,
      signedIn: true,
      async run({ req, params, player }) {
        const { itemId, quantity } = readTrade(await readJson(req));
        return game.sell(player, params[0] ?? '', itemId, quantity);
      },
    },
    {
      name: 'getEvents',
      method: 'GET',
      path: /^\/desktop\/events$/,
      signedIn: true,
      async run({ query, player }) {
        const page = query.get('page') ?? '1';
        if (!/^[1-9]\d{0,5}$/.test(page)) throw new Refusal(422, ['page must be a whole number from 1']);
        return game.events(player, Number(page));
      },
    },
    {
      name: 'markEventsRead',
      method: 'POST',
      path: /^\/desktop\/events\/mark-read$/,
      signedIn: true,
      async run({ req, player }) {
        new BodyReader((await readJson(req)) ?? {}).done();
        return game.markEventsRead(player);
      },
    },
    {
      name: 'getAlarms',
      method: 'GET',
      path: /^\/desktop\/alarms$/,
      signedIn: true,
      async run({ player }) {
        return game.alarms(player);
      },
    },
    {
      name: 'putAlarm',
      method: 'PUT',
      path: /^\/desktop\/alarms$/,
      signedIn: true,
      async run({ req, player }) {
        const body = await readJson(req);
        const r = new BodyReader(body);
        r.wholeNumber('id', 0, MAX_ALARM_ID);
        r.text('key');
        r.text('label');
        r.number('fireAt');
        r.number('endsAtMs');
        r.wholeNumber('leadMinutes', 0, 525_600);
        r.text('mode');
        r.number('createdAt');
        r.done();
        return game.putAlarm(player, /** @type {Record<string, unknown>} */ (body));
      },
    },
    {
      name: 'deleteAlarm',
      method: 'DELETE',
      path: /^\/desktop\/alarms\/([^/]+)$/,
      signedIn: true,
      async run({ params, player }) {
        return game.deleteAlarm(player, params[0] ?? '');
      },
    },
    {
      name: 'checkUpdate',
      method: 'GET',
      path: /^\/desktop\/update\/([^/]+)\/([^/]+)\/([^/]+)$/,
      signedIn: false,
      async run({ params, res }) {
        const [target = '', arch = '', current = ''] = params;
        const manifest = await shelf.manifest(target, arch, current, baseUrl());
        if (manifest) return manifest;
        res.writeHead(204, { 'Cache-Control': 'no-store' });
        res.end();
        return undefined;
      },
    },
    {
      name: 'download',
      method: 'GET',
      path: /^\/desktop\/releases\/([^/]+)\/([^/]+)$/,
      signedIn: false,
      async run({ params, res }) {
        const build = await shelf.build(params[0] ?? '', params[1] ?? '');
        if (!build) throw new Refusal(404, 'No such build');
        const file = await open(build.path);
        // The size of what was opened, which a build replaced meanwhile does not change.
        const size = await file.stat().then(
          (s) => s.size,
          async (err) => {
            await file.close();
            throw err;
          },
        );
        res.writeHead(200, {
          'Content-Type': 'application/octet-stream',
          'Content-Length': size,
          'Content-Disposition': `attachment; filename="${params[1]}"`,
        });
        // pipeline closes the file also when the client goes away halfway.
        await pipeline(file.createReadStream(), res);
        return undefined;
      },
    },
  ];
}

/** @param {unknown} body */
function readTrade(body) {
  const r = new BodyReader(body);
  const itemId = r.identifier('itemId');
  const quantity = r.wholeNumber('quantity', 1, MAX_QUANTITY);
  r.done();
  return { itemId, quantity };
}
