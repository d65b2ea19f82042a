import { isPlainObject } from './body-reader.js';
import { findDestination, homeLocation, sameId } from './game.js';
import { DESTINATIONS, ITEM_NAMES } from './catalogue.js';
import { Refusal } from './refusal.js';

/** @typedef {import('./game.js').Game} Game */
/** @typedef {import('./game.js').Player} Player */
/** @typedef {import('./game.js').Stats} Stats */
/** @typedef {import('./game.js').Eligibility} Eligibility */

const STAT_NAMES = /** @type {const} */ ([
  'hull', 'hullMax', 'hullPerMin',
  'concentration', 'concentrationMax', 'concentrationPerMin',
  'morale', 'moraleMax', 'moralePerMin',
]);
const ELIGIBILITY_FLAGS = /** @type {const} */ (['tier_2_light_speed', 'tier_3_item_owned', 'tier_4_item_consumed']);
const ELIGIBILITY_NAMES = /** @type {const} */ (['tier_2_upgrade_name', 'tier_3_item_name', 'tier_4_item_name']);

/**
 * Sets parts of a player's state for a test. Every member is checked before anything changes,
 * so a faulty patch leaves the player as it was. See README.md for the members.
 * @param {Game} game
 * @param {Player} p
 * @param {unknown} patch
 */
export function applyPatch(game, p, patch) {
  if (!isPlainObject(patch)) throw new Refusal(422, ['Body must be a JSON object']);
  game.settle(p);
  /** @type {string[]} */
  const problems = [];
  /** @type {(() => void)[]} */
  const steps = [];
  const now = game.now();

  for (const [key, v] of Object.entries(patch)) {
    switch (key) {
      case 'name':
        if (typeof v === 'string') steps.push(() => (p.name = v));
        else problems.push('name must be a text');
        break;
      case 'gold':
        if (isNumber(v)) steps.push(() => (p.gold = v));
        else problems.push('gold must be a number');
        break;
      case 'platinum':
      case 'spice':
      case 'bonds':
        if (v === null || isNumber(v)) steps.push(() => (p[key] = v));
        else problems.push(`${key} must be a number or null`);
        break;
      case 'status':
        if (v === null || typeof v === 'string') steps.push(() => (p.statusOverride = v));
        else problems.push('status must be a text, or null to follow the rules');
        break;
      case 'playerId':
        if (v === null || isNumber(v) || typeof v === 'string') steps.push(() => (p.playerId = v ?? ''));
        else problems.push('playerId must be a number, a text or null');
        break;
      case 'location':
        readLocation(v, problems, steps, p);
        break;
      case 'flight':
        readFlight(v, problems, steps, p, now);
        break;
      case 'ship':
        readShip(v, problems, steps, p, game);
        break;
      case 'stats':
        readStats(v, problems, steps, p);
        break;
      case 'cooldowns':
        readCooldowns(v, problems, steps, p);
        break;
      case 'eligibility':
        readEligibility(v, problems, steps, p, game);
        break;
      case 'inventory':
        readInventory(v, problems, steps, p);
        break;
      default:
        problems.push(`${key} is not a member that can be set`);
    }
  }
  if (problems.length > 0) throw new Refusal(422, problems);
  for (const step of steps) step();
}

/**
 * { "destinationId": id } docks at a destination; { "type": "home" } puts the pilot at the home
 * base; other members ("type", "name", "shopId") are taken as given. A flight under way ends
 * without arriving, unless the same patch sets one.
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 */
function readLocation(v, problems, steps, p) {
  if (!isPlainObject(v)) {
    problems.push('location must be an object');
    return;
  }
  if (v['destinationId'] !== undefined) {
    const dest = findDestination(/** @type {string | number} */ (v['destinationId']));
    if (!dest) {
      problems.push(`location.destinationId must be one of ${DESTINATIONS.map((d) => d.id).join(', ')}`);
      return;
    }
    steps.push(() => {
      p.flight = null;
      p.location = { type: 'destination', name: dest.name, shopId: dest.shopId, destinationId: dest.id };
    });
    return;
  }
  const { type, name, shopId } = v;
  if (typeof type !== 'string') problems.push('location.type must be a text');
  if (name !== undefined && name !== null && typeof name !== 'string') problems.push('location.name must be a text or null');
  if (shopId !== undefined && shopId !== null && typeof shopId !== 'string' && !isNumber(shopId)) {
    problems.push('location.shopId must be a number, a text or null');
  }
  steps.push(() => {
    p.flight = null;
    const home = homeLocation();
    const t = /** @type {string} */ (type);
    const s = /** @type {string | number | null | undefined} */ (shopId);
    const dest = DESTINATIONS.find((d) => sameId(d.shopId, s));
    const fallbackName = t === 'destination' ? dest?.name ?? null : home.name;
    p.location = {
      type: t,
      name: name === undefined ? fallbackName : /** @type {string | null} */ (name),
      shopId: s ?? null,
      destinationId: dest?.id ?? null,
    };
  });
}

/**
 * null ends the flight where it is; an object starts one: "direction" ("outbound" or
 * "return"), "destinationId", "destinationName", "speedTier", and "arriveAt" (ISO text or
 * epoch ms) or "arriveInMs" (default 60000).
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 * @param {number} now
 */
function readFlight(v, problems, steps, p, now) {
  if (v === null) {
    steps.push(() => (p.flight = null));
    return;
  }
  if (!isPlainObject(v)) {
    problems.push('flight must be an object or null');
    return;
  }
  const direction = v['direction'] ?? 'outbound';
  if (typeof direction !== 'string') problems.push('flight.direction must be a text');
  const destId = v['destinationId'];
  const dest = destId === undefined ? undefined : findDestination(/** @type {string | number} */ (destId));
  if (destId !== undefined && !dest) problems.push(`flight.destinationId must be one of ${DESTINATIONS.map((d) => d.id).join(', ')}`);
  const destName = v['destinationName'];
  if (destName !== undefined && destName !== null && typeof destName !== 'string') {
    problems.push('flight.destinationName must be a text or null');
  }
  const tier = v['speedTier'] ?? 1;
  if (!Number.isInteger(tier) || /** @type {number} */ (tier) < 1 || /** @type {number} */ (tier) > 4) {
    problems.push('flight.speedTier must be a whole number from 1 to 4');
  }
  let arriveAt = now + 60_000;
  if (v['arriveAt'] !== undefined) {
    const a = v['arriveAt'];
    const ms = typeof a === 'string' ? Date.parse(a) : isNumber(a) ? a : Number.NaN;
    if (Number.isNaN(ms)) problems.push('flight.arriveAt must be an ISO date-time text or epoch milliseconds');
    arriveAt = ms;
  } else if (v['arriveInMs'] !== undefined) {
    if (isNumber(v['arriveInMs'])) arriveAt = now + v['arriveInMs'];
    else problems.push('flight.arriveInMs must be a number');
  }
  steps.push(() => {
    const isReturn = direction === 'return';
    p.lastTier = /** @type {number} */ (tier);
    p.location = { type: 'space', name: 'Deep space', shopId: null, destinationId: null };
    p.flight = {
      direction: /** @type {string} */ (direction),
      arriveAt,
      tier: /** @type {number} */ (tier),
      destinationId: dest?.id ?? null,
      destinationName:
        destName === undefined ? (isReturn ? homeLocation().name : dest?.name ?? null) : /** @type {string | null} */ (destName),
    };
  });
}

/**
 * "name", "cargoMax" (null: no cargo limit) and "cargoUsed" (units in use; goods held count
 * towards it and the rest is ballast that cannot be sold).
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 * @param {Game} game
 */
function readShip(v, problems, steps, p, game) {
  if (!isPlainObject(v)) {
    problems.push('ship must be an object');
    return;
  }
  for (const [key, x] of Object.entries(v)) {
    if (key === 'name') {
      if (x === null || typeof x === 'string') steps.push(() => (p.ship.name = x));
      else problems.push('ship.name must be a text or null');
    } else if (key === 'cargoMax') {
      if (x === null || isNumber(x)) steps.push(() => (p.ship.cargoMax = x));
      else problems.push('ship.cargoMax must be a number or null');
    } else if (key === 'cargoUsed') {
      if (isNumber(x)) steps.push(() => (p.ship.ballast += x - game.cargoUsed(p)));
      else problems.push('ship.cargoUsed must be a number');
    } else {
      problems.push(`ship.${key} is not a member that can be set`);
    }
  }
}

/**
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 */
function readStats(v, problems, steps, p) {
  if (!isPlainObject(v)) {
    problems.push('stats must be an object');
    return;
  }
  for (const [key, x] of Object.entries(v)) {
    const name = STAT_NAMES.find((n) => n === key);
    if (!name) problems.push(`stats.${key} is not a member that can be set`);
    else if (x === null || isNumber(x)) steps.push(() => (p.stats[name] = x));
    else problems.push(`stats.${key} must be a number or null`);
  }
}

/**
 * null leaves the member out of the state; "gas" and "booster" are epoch milliseconds.
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 */
function readCooldowns(v, problems, steps, p) {
  if (v === null) {
    steps.push(() => (p.cooldowns = null));
    return;
  }
  if (!isPlainObject(v)) {
    problems.push('cooldowns must be an object or null');
    return;
  }
  for (const [key, x] of Object.entries(v)) {
    if (key !== 'gas' && key !== 'booster') problems.push(`cooldowns.${key} is not a member that can be set`);
    else if (x === null || isNumber(x)) {
      steps.push(() => {
        p.cooldowns ??= { gas: null, booster: null };
        p.cooldowns[key] = x;
      });
    } else problems.push(`cooldowns.${key} must be epoch milliseconds or null`);
  }
}

/**
 * null opens every tier; "auto" follows what the pilot holds again; an object fixes the
 * record, its members laid over the current one.
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 * @param {Game} game
 */
function readEligibility(v, problems, steps, p, game) {
  if (v === null) {
    steps.push(() => (p.eligibilityOverride = null));
    return;
  }
  if (v === 'auto') {
    steps.push(() => (p.eligibilityOverride = undefined));
    return;
  }
  if (!isPlainObject(v)) {
    problems.push('eligibility must be an object, null or "auto"');
    return;
  }
  for (const [key, x] of Object.entries(v)) {
    if (ELIGIBILITY_FLAGS.some((f) => f === key)) {
      if (typeof x !== 'boolean') problems.push(`eligibility.${key} must be true or false`);
    } else if (ELIGIBILITY_NAMES.some((n) => n === key)) {
      if (x !== null && typeof x !== 'string') problems.push(`eligibility.${key} must be a text or null`);
    } else {
      problems.push(`eligibility.${key} is not a member that can be set`);
    }
  }
  steps.push(() => {
    const base = game.eligibility(p) ?? game.eligibility({ ...p, eligibilityOverride: undefined });
    p.eligibilityOverride = /** @type {Eligibility} */ ({ ...base, ...v });
  });
}

/**
 * Item id to units held; 0 removes the item.
 * @param {unknown} v
 * @param {string[]} problems
 * @param {(() => void)[]} steps
 * @param {Player} p
 */
function readInventory(v, problems, steps, p) {
  if (!isPlainObject(v)) {
    problems.push('inventory must be an object of item id to units');
    return;
  }
  for (const [key, x] of Object.entries(v)) {
    const item = Number(key);
    if (!(item in ITEM_NAMES)) problems.push(`inventory: unknown item ${key}`);
    else if (!Number.isInteger(x) || /** @type {number} */ (x) < 0) problems.push(`inventory.${key} must be a whole number of units`);
    else {
      steps.push(() => {
        if (x === 0) p.inventory.delete(item);
        else p.inventory.set(item, /** @type {number} */ (x));
      });
    }
  }
}

/**
 * @param {unknown} v
 * @returns {v is number}
 */
function isNumber(v) {
  return typeof v === 'number' && Number.isFinite(v);
}
