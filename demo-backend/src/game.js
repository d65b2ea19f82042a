import {
  DEMO_CODE,
  DEMO_EMAIL,
  DESTINATIONS,
  HOME,
  ITEM,
  ITEM_NAMES,
  NEWS,
  RULES,
  SHOPS,
  START_EVENTS,
  TIER_2_UPGRADE,
  TIER_3_ITEM,
  TIER_4_ITEM,
} from './catalogue.js';
import { Refusal } from './refusal.js';

/** @typedef {import('./catalogue.js').Id} Id */
/** @typedef {import('./catalogue.js').DestinationDef} DestinationDef */
/** @typedef {import('./catalogue.js').ShopDef} ShopDef */
/** @typedef {import('./clock.js').Clock} Clock */

/**
 * @typedef {object} Location
 * @property {string} type "destination" when docked at one; anything else is the home base or space
 * @property {string | null} name
 * @property {Id | null} shopId
 * @property {Id | null} destinationId which destination the pilot is docked at, when known
 */

/**
 * @typedef {object} Flight
 * @property {string} direction "outbound" or "return"
 * @property {number} arriveAt epoch milliseconds
 * @property {number} tier
 * @property {Id | null} destinationId
 * @property {string | null} destinationName
 */

/**
 * @typedef {object} Stats
 * @property {number | null} hull
 * @property {number | null} hullMax
 * @property {number | null} hullPerMin
 * @property {number | null} concentration
 * @property {number | null} concentrationMax
 * @property {number | null} concentrationPerMin
 * @property {number | null} morale
 * @property {number | null} moraleMax
 * @property {number | null} moralePerMin
 */

/**
 * @typedef {object} Eligibility
 * @property {boolean} tier_2_light_speed
 * @property {string | null} tier_2_upgrade_name
 * @property {boolean} tier_3_item_owned
 * @property {string | null} tier_3_item_name
 * @property {boolean} tier_4_item_consumed
 * @property {string | null} tier_4_item_name
 */

/** @typedef {{ id: number, description: string, at: number, read: boolean }} GameEvent */

/**
 * @typedef {object} Player
 * @property {string} email
 * @property {string} code
 * @property {Id} playerId
 * @property {string} name
 * @property {number} gold
 * @property {number | null} platinum
 * @property {number | null} spice
 * @property {number | null} bonds
 * @property {string | null} statusOverride shown in place of the status the rules give
 * @property {Location} location
 * @property {Flight | null} flight
 * @property {number} lastTier speed tier of the last departure; the way home flies at it too
 * @property {{ name: string | null, cargoMax: number | null, ballast: number }} ship ballast: cargo units taken by nothing tradeable
 * @property {Map<number, number>} inventory item id to units held
 * @property {Stats} stats
 * @property {{ gas: number | null, booster: number | null } | null} cooldowns null: left out of the state
 * @property {Eligibility | null | undefined} eligibilityOverride undefined: follow the inventory
 * @property {GameEvent[]} events
 * @property {number} nextEventId
 * @property {Map<string, Record<string, unknown>>} alarms by `id` as text, in the order first stored
 * @property {number} incomeAnchor instant of the last income payout
 * @property {number} nextNewsAt
 * @property {number} newsIndex
 * @property {number} settledAt instant up to which time-driven changes are applied
 */

const MINUTE = 60_000;
/** A long jump of the clock adds only the most recent news, not a flood. */
const MAX_NEWS_PER_SETTLE = 20;

/**
 * The rules of the demo game and its one world. Every operation first brings the player's
 * state up to the clock's "now" (income, refills, arrivals, news), so whatever a reply says
 * is what the next read shows.
 */
export class Game {
  #clock;
  /** @type {Map<string, Player>} by lower-case e-mail */
  #players = new Map();
  /** @type {Map<string, Map<number, number | null>>} shop id as text, then item id, to stock */
  #stock = new Map();

  /** @param {Clock} clock */
  constructor(clock) {
    this.#clock = clock;
    this.reset();
  }

  /** Puts the world and the demo pilot back to how a new server starts. */
  reset() {
    const now = this.#clock.now();
    this.#players.clear();
    this.#players.set(DEMO_EMAIL, newDemoPlayer(now));
    this.#stock.clear();
    for (const shop of SHOPS) {
      this.#stock.set(String(shop.id), new Map(shop.sells.map((e) => [e.item, e.stock])));
    }
  }

  now() {
    return this.#clock.now();
  }

  /** @returns {Player} */
  get demo() {
    return /** @type {Player} */ (this.#players.get(DEMO_EMAIL));
  }

  /** @returns {Player[]} */
  players() {
    return [...this.#players.values()];
  }

  /**
   * @param {string} email
   * @returns {Player | undefined}
   */
  playerByEmail(email) {
    return this.#players.get(email.toLowerCase());
  }

  // --- time ---------------------------------------------------------------------------------

  settleAll() {
    for (const p of this.#players.values()) this.settle(p);
  }

  /**
   * Applies everything that happened between the last settle and now.
   * @param {Player} p
   */
  settle(p) {
    const now = this.#clock.now();
    if (now < p.settledAt) {
      // The clock was set back: nothing to replay, carry on from the new instant.
      p.settledAt = now;
      return;
    }
    if (p.flight && p.flight.arriveAt <= now) this.#arrive(p, p.flight);
    refill(p.stats, (now - p.settledAt) / MINUTE);
    const payouts = Math.floor((now - p.incomeAnchor) / RULES.incomeEveryMs);
    if (payouts > 0) {
      p.gold += payouts * RULES.incomeGold;
      p.incomeAnchor += payouts * RULES.incomeEveryMs;
    }
    if (p.nextNewsAt <= now) {
      const due = Math.floor((now - p.nextNewsAt) / RULES.newsEveryMs) + 1;
      for (let i = Math.max(0, due - MAX_NEWS_PER_SETTLE); i < due; i++) {
        this.addEvent(p, NEWS[p.newsIndex % NEWS.length] ?? '', p.nextNewsAt + i * RULES.newsEveryMs);
        p.newsIndex++;
      }
      p.nextNewsAt += due * RULES.newsEveryMs;
    }
    p.settledAt = now;
  }

  /**
   * @param {Player} p
   * @param {Flight} flight
   */
  #arrive(p, flight) {
    p.flight = null;
    if (flight.direction === 'return') {
      p.location = homeLocation();
      this.addEvent(p, `Returned to <b>${escapeMarkup(HOME.name)}</b>.`, flight.arriveAt);
      return;
    }
    const dest = findDestination(flight.destinationId);
    const name = flight.destinationName ?? dest?.name ?? null;
    p.location = {
      type: 'destination',
      name,
      shopId: dest?.shopId ?? null,
      destinationId: dest?.id ?? flight.destinationId,
    };
    this.addEvent(
      p,
      `Docked at <b>${escapeMarkup(name ?? 'the station')}</b>. The station shop is open for trade.`,
      flight.arriveAt,
    );
  }

  // --- reading ------------------------------------------------------------------------------

  /**
   * The status the rules give, unless a test has set one.
   * @param {Player} p
   */
  status(p) {
    if (p.statusOverride !== null) return p.statusOverride;
    if (p.flight) return 'Traveling';
    if (inRepair(p.stats)) return 'In Repair';
    return p.location.type === 'destination' ? 'Docked' : 'Idle';
  }

  /** @param {Player} p */
  unread(p) {
    return p.events.reduce((n, e) => (e.read ? n : n + 1), 0);
  }

  /** @param {Player} p */
  cargoUsed(p) {
    let used = p.ship.ballast;
    for (const qty of p.inventory.values()) used += qty;
    return used;
  }

  /** @param {Player} p */
  state(p) {
    this.settle(p);
    const s = p.stats;
    return {
      name: p.name,
      gold: p.gold,
      platinum: p.platinum,
      spice: p.spice,
      bonds: p.bonds,
      status: this.status(p),
      playerId: p.playerId,
      location: { type: p.location.type, name: p.location.name, shopId: p.location.shopId },
      flight: p.flight && {
        arriveAt: new Date(p.flight.arriveAt).toISOString(),
        direction: p.flight.direction,
        destinationName: p.flight.destinationName,
        destinationId: p.flight.destinationId,
        speedTier: p.flight.tier,
      },
      ship: { name: p.ship.name, cargoMax: p.ship.cargoMax, cargoUsed: this.cargoUsed(p) },
      stats: {
        hull: whole(s.hull),
        hullMax: s.hullMax,
        hullPerMin: s.hullPerMin,
        concentration: whole(s.concentration),
        concentrationMax: s.concentrationMax,
        concentrationPerMin: s.concentrationPerMin,
        morale: whole(s.morale),
        moraleMax: s.moraleMax,
        moralePerMin: s.moralePerMin,
      },
      ...(p.cooldowns && { cooldowns: { gas: p.cooldowns.gas, booster: p.cooldowns.booster } }),
    };
  }

  /**
   * Which tiers are open: from what the pilot holds, unless a test has fixed the record.
   * @param {Player} p
   * @returns {Eligibility | null}
   */
  eligibility(p) {
    if (p.eligibilityOverride !== undefined) return p.eligibilityOverride;
    return {
      tier_2_light_speed: true,
      tier_2_upgrade_name: TIER_2_UPGRADE,
      tier_3_item_owned: held(p, TIER_3_ITEM) > 0,
      tier_3_item_name: ITEM_NAMES[TIER_3_ITEM] ?? null,
      tier_4_item_consumed: held(p, TIER_4_ITEM) > 0,
      tier_4_item_name: ITEM_NAMES[TIER_4_ITEM] ?? null,
    };
  }

  /** @param {Player} p */
  destinations(p) {
    this.settle(p);
    return {
      destinations: DESTINATIONS.map((d) => ({
        id: d.id,
        name: d.name,
        tier_seconds: { tier_1: d.tierSeconds[0], tier_2: d.tierSeconds[1], tier_3: d.tierSeconds[2], tier_4: d.tierSeconds[3] },
        standard_gold_cost: d.cost,
      })),
      eligibility: this.eligibility(p),
    };
  }

  // --- flying -------------------------------------------------------------------------------

  /**
   * @param {Player} p
   * @param {Id} destinationId
   * @param {number} tier 1 to 4
   */
  depart(p, destinationId, tier) {
    this.settle(p);
    const now = this.#clock.now();
    const dest = findDestination(destinationId);
    if (!dest) throw new Refusal(404, `Unknown destination ${destinationId}`);
    if (p.flight) throw new Refusal(409, 'Already in flight');
    if (p.location.type === 'destination') {
      throw new Refusal(409, `Return to ${HOME.name} before departing again`);
    }
    if (inRepair(p.stats)) throw new Refusal(409, 'The ship is in repair and cannot fly yet');
    const lock = lockReason(this.eligibility(p), tier);
    if (lock) throw new Refusal(403, `Speed tier ${tier} is locked: it requires ${lock}`);
    if (tier >= 3 && running(p.cooldowns?.booster, now)) throw new Refusal(409, 'The booster is still cooling down');
    if (running(p.cooldowns?.gas, now)) throw new Refusal(409, 'Refuelling: the gas cooldown is still running');
    if (p.gold < dest.cost) throw new Refusal(409, `Not enough gold: the flight costs ${dest.cost}`);

    p.gold -= dest.cost;
    if (tier === 4 && p.eligibilityOverride === undefined) take(p, TIER_4_ITEM, 1);
    const cooldowns = (p.cooldowns ??= { gas: null, booster: null });
    cooldowns.gas = now + RULES.gasCooldownMs;
    if (tier >= 3) cooldowns.booster = now + RULES.boosterCooldownMs;
    wear(p.stats, tier);
    p.lastTier = tier;
    p.location = { type: 'space', name: 'Deep space', shopId: null, destinationId: null };
    p.flight = {
      direction: 'outbound',
      arriveAt: now + seconds(dest.tierSeconds[tier - 1]),
      tier,
      destinationId: dest.id,
      destinationName: dest.name,
    };
    return { flight: this.state(p).flight, gold: p.gold };
  }

  /** @param {Player} p */
  returnHome(p) {
    this.settle(p);
    if (p.flight) throw new Refusal(409, 'Already in flight');
    if (p.location.type !== 'destination') throw new Refusal(409, `Already at ${HOME.name}`);
    const dest = findDestination(p.location.destinationId) ?? DESTINATIONS.find((d) => sameId(d.shopId, p.location.shopId));
    const flightSeconds = dest?.tierSeconds[p.lastTier - 1] ?? 300;
    p.location = { type: 'space', name: 'Deep space', shopId: null, destinationId: null };
    p.flight = {
      direction: 'return',
      arriveAt: this.#clock.now() + seconds(flightSeconds),
      tier: p.lastTier,
      destinationId: null,
      destinationName: HOME.name,
    };
    return { flight: this.state(p).flight };
  }

  // --- trading ------------------------------------------------------------------------------

  /** @param {Player} p */
  stations(p) {
    this.settle(p);
    return SHOPS.filter((s) => s.home).map((s) => ({ id: s.id, name: s.name, description: s.description }));
  }

  /**
   * @param {Player} p
   * @param {string} shopId as it came in the path
   */
  shop(p, shopId) {
    this.settle(p);
    const shop = findShop(shopId);
    const stock = this.#stockOf(shop);
    return {
      id: shop.id,
      name: shop.name,
      buyItems: shop.sells.map((e) => ({
        id: e.item,
        item_name: ITEM_NAMES[e.item] ?? String(e.item),
        sell_price: e.price,
        stock_qty: stock.get(e.item) ?? null,
      })),
      // A station only offers to buy what the pilot has on board.
      sellItems: shop.buys
        .filter((e) => held(p, e.item) > 0)
        .map((e) => ({ id: e.item, item_name: ITEM_NAMES[e.item] ?? String(e.item), buy_price: e.price })),
    };
  }

  /**
   * @param {Player} p
   * @param {string} shopId
   * @param {Id} itemId
   * @param {number} quantity
   */
  buy(p, shopId, itemId, quantity) {
    this.settle(p);
    const shop = findShop(shopId);
    const entry = shop.sells.find((e) => sameId(e.item, itemId));
    if (!entry) throw new Refusal(404, `${shop.name ?? 'This station'} does not sell item ${itemId}`);
    this.#mustBeAt(p, shop);
    const stock = this.#stockOf(shop);
    const left = stock.get(entry.item) ?? null;
    const name = ITEM_NAMES[entry.item] ?? String(entry.item);
    if (left !== null && quantity > left) {
      throw new Refusal(409, left === 0 ? `${name} is out of stock` : `Only ${left} ${name} in stock`);
    }
    if (p.ship.cargoMax !== null) {
      const free = Math.max(0, p.ship.cargoMax - this.cargoUsed(p));
      if (quantity > free) throw new Refusal(409, `Not enough cargo space: ${free} free`);
    }
    const cost = (entry.price ?? 0) * quantity;
    if (cost > p.gold) throw new Refusal(409, `Not enough gold: ${quantity} ${name} cost ${cost}`);

    p.gold -= cost;
    if (left !== null) stock.set(entry.item, left - quantity);
    p.inventory.set(entry.item, held(p, entry.item) + quantity);
    return { gold: p.gold, cargoUsed: this.cargoUsed(p), itemId: entry.item, quantity };
  }

  /**
   * @param {Player} p
   * @param {string} shopId
   * @param {Id} itemId
   * @param {number} quantity
   */
  sell(p, shopId, itemId, quantity) {
    this.settle(p);
    const shop = findShop(shopId);
    const entry = shop.buys.find((e) => sameId(e.item, itemId));
    if (!entry) throw new Refusal(404, `${shop.name ?? 'This station'} does not buy item ${itemId}`);
    this.#mustBeAt(p, shop);
    const have = held(p, entry.item);
    const name = ITEM_NAMES[entry.item] ?? String(entry.item);
    if (have < quantity) {
      throw new Refusal(409, have === 0 ? `You have no ${name} to sell` : `You hold only ${have} ${name}`);
    }

    p.gold += (entry.price ?? 0) * quantity;
    take(p, entry.item, quantity);
    const stock = this.#stockOf(shop);
    const left = stock.get(entry.item);
    if (typeof left === 'number') stock.set(entry.item, left + quantity);
    return { gold: p.gold, cargoUsed: this.cargoUsed(p), itemId: entry.item, quantity };
  }

  /**
   * @param {Player} p
   * @param {ShopDef} shop
   */
  #mustBeAt(p, shop) {
    if (p.flight) throw new Refusal(409, 'Cannot trade while in flight');
    if (shop.home) {
      if (p.location.type === 'destination') throw new Refusal(409, `Dock at ${HOME.name} to trade here`);
    } else if (p.location.type !== 'destination' || !sameId(p.location.shopId, shop.id)) {
      throw new Refusal(409, 'You are not docked at this station');
    }
  }

  /** @param {ShopDef} shop */
  #stockOf(shop) {
    let stock = this.#stock.get(String(shop.id));
    if (!stock) this.#stock.set(String(shop.id), (stock = new Map()));
    return stock;
  }

  /**
   * Sets the stock of an item a station sells (null: no limit).
   * @param {string} shopId
   * @param {Id} itemId
   * @param {number | null} qty
   */
  setStock(shopId, itemId, qty) {
    const shop = findShop(shopId);
    const entry = shop.sells.find((e) => sameId(e.item, itemId));
    if (!entry) throw new Refusal(404, `${shop.name ?? 'This station'} does not sell item ${itemId}`);
    this.#stockOf(shop).set(entry.item, qty);
  }

  // --- events -------------------------------------------------------------------------------

  /**
   * @param {Player} p
   * @param {string} description markup fragment
   * @param {number} [at] epoch milliseconds, now when not given
   * @param {boolean} [read]
   */
  addEvent(p, description, at = this.#clock.now(), read = false) {
    const event = { id: p.nextEventId++, description, at, read };
    p.events.push(event);
    return wireEvent(event);
  }

  /**
   * Newest first.
   * @param {Player} p
   * @param {number} page from 1
   */
  events(p, page) {
    this.settle(p);
    const size = RULES.eventsPerPage;
    const sorted = [...p.events].sort((a, b) => b.at - a.at || b.id - a.id);
    return {
      events: sorted.slice((page - 1) * size, page * size).map(wireEvent),
      page,
      pageSize: size,
      total: sorted.length,
      unread: this.unread(p),
    };
  }

  /** @param {Player} p */
  markEventsRead(p) {
    this.settle(p);
    let marked = 0;
    for (const e of p.events) {
      if (!e.read) marked++;
      e.read = true;
    }
    return { marked, unread: 0 };
  }

  // --- alarms -------------------------------------------------------------------------------

  /** @param {Player} p */
  alarms(p) {
    return [...p.alarms.values()];
  }

  /**
   * Stores the record whole, replacing one with the same `id`.
   * @param {Player} p
   * @param {Record<string, unknown>} alarm
   */
  putAlarm(p, alarm) {
    const record = structuredClone(alarm);
    p.alarms.set(String(record['id']), record);
    return record;
  }

  /**
   * @param {Player} p
   * @param {string} id as it came in the path
   */
  deleteAlarm(p, id) {
    const record = p.alarms.get(id);
    if (!record) throw new Refusal(404, `Unknown alarm ${id}`);
    p.alarms.delete(id);
    return record;
  }
}

// --- helpers ----------------------------------------------------------------------------------

/** @param {number} now */
function newDemoPlayer(now) {
  /** @type {Player} */
  const p = {
    email: DEMO_EMAIL,
    code: DEMO_CODE,
    playerId: 4217,
    name: 'Kestrel',
    gold: 2450,
    platinum: 12,
    spice: 340,
    bonds: 3,
    statusOverride: null,
    location: homeLocation(),
    flight: null,
    lastTier: 1,
    ship: { name: 'Dawn Skiff', cargoMax: 40, ballast: 0 },
    inventory: new Map([
      [ITEM.refinedIce, 6],
      [ITEM.nebulaSilk, 2],
    ]),
    stats: {
      hull: 120,
      hullMax: 200,
      hullPerMin: 10,
      concentration: 45,
      concentrationMax: 100,
      concentrationPerMin: 2,
      morale: 80,
      moraleMax: 80,
      moralePerMin: 1,
    },
    cooldowns: { gas: 0, booster: now + 8 * MINUTE },
    eligibilityOverride: undefined,
    events: [],
    nextEventId: 1001,
    alarms: new Map(),
    incomeAnchor: now,
    nextNewsAt: now + RULES.newsEveryMs,
    newsIndex: 0,
    settledAt: now,
  };
  for (const e of START_EVENTS) {
    p.events.push({ id: p.nextEventId++, description: e.description, at: now - e.ageMs, read: e.read });
  }
  return p;
}

/** @returns {Location} */
export function homeLocation() {
  return { type: HOME.type, name: HOME.name, shopId: null, destinationId: null };
}

/**
 * Identifiers are opaque: the same text means the same thing, whether it came as a number or
 * as text (paths always bring text).
 * @param {Id | null | undefined} a
 * @param {Id | null | undefined} b
 */
export function sameId(a, b) {
  return a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);
}

/** @param {Id | null | undefined} id */
export function findDestination(id) {
  return DESTINATIONS.find((d) => sameId(d.id, id));
}

/** @param {string} id */
function findShop(id) {
  const shop = SHOPS.find((s) => sameId(s.id, id));
  if (!shop) throw new Refusal(404, `Unknown station ${id}`);
  return shop;
}

/**
 * @param {Player} p
 * @param {number} item
 */
function held(p, item) {
  return p.inventory.get(item) ?? 0;
}

/**
 * @param {Player} p
 * @param {number} item
 * @param {number} qty
 */
function take(p, item, qty) {
  const left = held(p, item) - qty;
  if (left > 0) p.inventory.set(item, left);
  else p.inventory.delete(item);
}

/**
 * @param {Eligibility | null} e
 * @param {number} tier
 * @returns {string | null} what opens the tier, or null when it is open
 */
export function lockReason(e, tier) {
  if (e === null || tier === 1) return null;
  if (tier === 2) return e.tier_2_light_speed ? null : e.tier_2_upgrade_name ?? 'a light-speed drive';
  if (tier === 3) return e.tier_3_item_owned ? null : e.tier_3_item_name ?? 'a speed item';
  return e.tier_4_item_consumed ? null : e.tier_4_item_name ?? 'a consumable speed item';
}

/**
 * @param {number | null | undefined} endsAt
 * @param {number} now
 */
function running(endsAt, now) {
  return typeof endsAt === 'number' && endsAt > now;
}

/** @param {Stats} s */
function inRepair(s) {
  return s.hull !== null && s.hullMax !== null && s.hullMax > 0 && s.hull < s.hullMax * RULES.repairBelow;
}

/** @type {[keyof Stats, keyof Stats, keyof Stats][]} */
const GAUGES = [
  ['hull', 'hullMax', 'hullPerMin'],
  ['concentration', 'concentrationMax', 'concentrationPerMin'],
  ['morale', 'moraleMax', 'moralePerMin'],
];

/**
 * Gauges refill at their rate up to their maximum; a value a test put above it stays.
 * @param {Stats} s
 * @param {number} minutes
 */
function refill(s, minutes) {
  for (const [cur, max, rate] of GAUGES) {
    const c = s[cur];
    const m = s[max];
    const r = s[rate];
    if (c === null || m === null || r === null || r <= 0 || c >= m) continue;
    s[cur] = Math.min(m, c + r * minutes);
  }
}

/**
 * @param {Stats} s
 * @param {number} tier
 */
function wear(s, tier) {
  const { hull, concentration, morale } = RULES.wearPerTier;
  if (s.hull !== null) s.hull = Math.max(0, s.hull - hull * tier);
  if (s.concentration !== null) s.concentration = Math.max(0, s.concentration - concentration * tier);
  if (s.morale !== null) s.morale = Math.max(0, s.morale - morale * tier);
}

/** @param {number | null} v */
function whole(v) {
  return v === null ? null : Math.floor(v);
}

/** @param {number} s */
function seconds(s) {
  return s * 1000;
}

/** @param {GameEvent} e */
function wireEvent(e) {
  return { id: e.id, description: e.description, date_added: new Date(e.at).toISOString(), read: e.read };
}

/** @param {string} text */
export function escapeMarkup(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}
