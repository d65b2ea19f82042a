/**
 * The fixed world of the demo: the account, places, goods, prices and the news that arrives
 * over time. Everything that changes while playing lives in game.js; this file is only data.
 */

export const DEMO_EMAIL = 'pilot@starvane.example';
export const DEMO_CODE = 'DEMO-2026';

export const HOME = { type: 'home', name: 'Port Meridian' };

/** @typedef {string | number} Id */

/**
 * @typedef {object} DestinationDef
 * @property {number} id
 * @property {string} name
 * @property {[number, number, number, number]} tierSeconds flight time for tiers 1 to 4
 * @property {number} cost gold price of the flight
 * @property {string} shopId
 */

/** @type {DestinationDef[]} */
export const DESTINATIONS = [
  { id: 3, name: 'Kepler Relay', tierSeconds: [480, 240, 90, 30], cost: 120, shopId: 'kepler-relay' },
  { id: 7, name: 'Vesta Drift Market', tierSeconds: [900, 420, 180, 60], cost: 350, shopId: 'vesta-market' },
  { id: 12, name: 'Halcyon Shipyards', tierSeconds: [1500, 720, 300, 90], cost: 900, shopId: 'halcyon-yards' },
  { id: 21, name: 'Oort Lantern', tierSeconds: [3600, 1500, 600, 150], cost: 6000, shopId: 'oort-lantern' },
];

export const ITEM = /** @type {const} */ ({
  refinedIce: 101,
  greens: 102,
  quantumGlass: 103,
  nebulaSilk: 104,
  relicShards: 105,
  rationPacks: 106,
  slipstreamCoil: 201,
  foldCharge: 202,
});

/** @type {Record<number, string>} */
export const ITEM_NAMES = {
  [ITEM.refinedIce]: 'Refined Ice',
  [ITEM.greens]: 'Hydroponic Greens',
  [ITEM.quantumGlass]: 'Quantum Glass',
  [ITEM.nebulaSilk]: 'Nebula Silk',
  [ITEM.relicShards]: 'Relic Shards',
  [ITEM.rationPacks]: 'Ration Packs',
  [ITEM.slipstreamCoil]: 'Slipstream Coil',
  [ITEM.foldCharge]: 'Fold Charge',
};

/** The drive upgrade every demo pilot has; it keeps tier 2 open. */
export const TIER_2_UPGRADE = 'Lumen Drive';
/** Owning one opens tier 3. */
export const TIER_3_ITEM = ITEM.slipstreamCoil;
/** Holding one opens tier 4; a tier-4 departure uses it up. */
export const TIER_4_ITEM = ITEM.foldCharge;

/**
 * @typedef {object} ShopDef
 * @property {Id} id
 * @property {string | null} name
 * @property {string | null} description shown in the home base's station list
 * @property {boolean} home whether it is one of the home base's stations
 * @property {{ item: number, price: number | null, stock: number | null }[]} sells what the pilot can buy
 * @property {{ item: number, price: number | null }[]} buys what the pilot can sell
 */

/** @type {ShopDef[]} */
export const SHOPS = [
  {
    id: 1,
    name: 'Meridian Exchange',
    description: 'Commodities bought and sold at fair rates.',
    home: true,
    sells: [
      { item: ITEM.refinedIce, price: 12, stock: 200 },
      { item: ITEM.greens, price: 20, stock: 80 },
      { item: ITEM.quantumGlass, price: 95, stock: null },
    ],
    buys: [
      { item: ITEM.refinedIce, price: 9 },
      { item: ITEM.greens, price: 15 },
      { item: ITEM.quantumGlass, price: 70 },
      { item: ITEM.nebulaSilk, price: 180 },
      { item: ITEM.relicShards, price: 420 },
    ],
  },
  {
    id: 2,
    name: "Outfitter's Bay",
    description: 'Drive parts and speed items.',
    home: true,
    sells: [{ item: ITEM.slipstreamCoil, price: 1500, stock: 2 }],
    buys: [{ item: ITEM.slipstreamCoil, price: 900 }],
  },
  { id: 4, name: 'Old Customs Hall', description: null, home: true, sells: [], buys: [] },
  {
    id: 'kepler-relay',
    name: 'Kepler Relay Depot',
    description: null,
    home: false,
    sells: [
      { item: ITEM.nebulaSilk, price: 110, stock: 25 },
      { item: ITEM.refinedIce, price: 8, stock: 500 },
    ],
    buys: [
      { item: ITEM.refinedIce, price: 15 },
      { item: ITEM.greens, price: 32 },
      { item: ITEM.quantumGlass, price: 120 },
    ],
  },
  {
    id: 'vesta-market',
    name: 'Vesta Drift Bazaar',
    description: null,
    home: false,
    sells: [
      { item: ITEM.relicShards, price: 260, stock: 6 },
      { item: ITEM.quantumGlass, price: 60, stock: 40 },
    ],
    buys: [
      { item: ITEM.nebulaSilk, price: 230 },
      { item: ITEM.refinedIce, price: 18 },
      { item: ITEM.greens, price: 40 },
    ],
  },
  {
    id: 'halcyon-yards',
    name: 'Halcyon Yard Stores',
    description: null,
    home: false,
    sells: [
      { item: ITEM.quantumGlass, price: 55, stock: 0 },
      { item: ITEM.rationPacks, price: null, stock: 10 },
    ],
    buys: [
      { item: ITEM.relicShards, price: 520 },
      { item: ITEM.nebulaSilk, price: 200 },
      { item: ITEM.rationPacks, price: null },
    ],
  },
  {
    id: 'oort-lantern',
    name: null,
    description: null,
    home: false,
    sells: [
      { item: ITEM.foldCharge, price: 2200, stock: 3 },
      { item: ITEM.relicShards, price: 300, stock: 4 },
    ],
    buys: [
      { item: ITEM.quantumGlass, price: 150 },
      { item: ITEM.relicShards, price: 380 },
    ],
  },
];

/** Rules of the idle game; times in milliseconds. */
export const RULES = {
  incomeEveryMs: 60_000,
  incomeGold: 75,
  newsEveryMs: 4 * 60_000,
  gasCooldownMs: 5 * 60_000,
  boosterCooldownMs: 20 * 60_000,
  /** Hull, concentration and morale spent per departure, times the speed tier. */
  wearPerTier: { hull: 8, concentration: 6, morale: 2 },
  /** Below this share of its maximum hull the ship is in repair and grounded. */
  repairBelow: 0.25,
  eventsPerPage: 10,
};

/**
 * News that arrives over time, in turn. Descriptions are markup fragments as the game's web
 * site writes them; one carries attributes a careful client must drop.
 */
export const NEWS = [
  'Market report: <b>Nebula Silk</b> is fetching 230 gold at <b>Vesta Drift Market</b>. <a href="https://starvane.example/markets/vesta">See the board</a>',
  'Pirate sighting near <b>Oort Lantern</b>.<br>Convoys are advised to fly at <em>tier 2 or faster</em>.',
  'Guild notice: your <strong>Lumen Drive</strong> warranty was renewed. <a href="https://starvane.example/guild/notices/88">Details</a>',
  'Salvage crews report <b>Relic Shards</b> drifting off Halcyon. <span onclick="alert(1)">Claim yours</span><img src="x" onerror="alert(2)">',
  'The <b>Outfitter\'s Bay</b> restocked <i>Slipstream Coils</i>. <a href="https://starvane.example/shops/outfitter">Visit</a>',
  'Solar weather: flare season at <b>Kepler Relay</b> ends soon.',
];

/** The log a new demo pilot starts with, oldest first; ages in milliseconds before start. */
export const START_EVENTS = [
  { ageMs: 3 * 86_400_000, read: true, description: 'Welcome aboard, <b>Kestrel</b>! Your <a href="https://starvane.example/guide">pilot guide</a> is ready.' },
  { ageMs: 26 * 3_600_000, read: true, description: 'Docked at <b>Kepler Relay</b>. The station shop is open for trade.' },
  { ageMs: 5 * 3_600_000, read: true, description: 'Returned to <b>Port Meridian</b>.' },
  { ageMs: 42 * 60_000, read: false, description: 'Trade contract paid out <b>+1,200 gold</b>. <a href="https://starvane.example/contracts/311">View contract</a>' },
  { ageMs: 10 * 60_000, read: false, description: 'Your booster is <em>cooling down</em> after the last jump.' },
];
