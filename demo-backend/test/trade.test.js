import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startDemo } from './harness.js';

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
beforeEach(async () => {
  demo = await startDemo();
});
afterEach(async () => {
  await demo.close();
});

const EXCHANGE = 1; // home base: ice 12 gold (stock 200), quantum glass 95 gold (no stock limit)
const ICE = 101;
const GLASS = 103;
const SILK = 104;

/** @param {string | number} shopId @param {number} itemId */
async function shopEntry(shopId, itemId) {
  const shop = (await demo.api('GET', `/desktop/shop/${shopId}`)).body;
  return shop.buyItems.find((/** @type {{ id: number }} */ e) => e.id === itemId);
}

describe('trading', () => {
  it('a purchase takes gold and stock and fills the hold; a sale pays and empties it', async () => {
    expect((await demo.api('POST', `/desktop/shop/${EXCHANGE}/buy`, { itemId: ICE, quantity: 5 })).status).toBe(200);
    let state = (await demo.api('GET', '/desktop/state')).body;
    expect(state.gold).toBe(2450 - 5 * 12);
    expect(state.ship.cargoUsed).toBe(8 + 5);
    expect((await shopEntry(EXCHANGE, ICE)).stock_qty).toBe(195);

    // The exchange buys silk (2 on board) at 180; once sold it is no longer offered.
    expect((await demo.api('POST', `/desktop/shop/${EXCHANGE}/sell`, { itemId: SILK, quantity: 2 })).status).toBe(200);
    state = (await demo.api('GET', '/desktop/state')).body;
    expect(state.gold).toBe(2450 - 60 + 360);
    expect(state.ship.cargoUsed).toBe(11);
    const shop = (await demo.api('GET', `/desktop/shop/${EXCHANGE}`)).body;
    expect(shop.sellItems.map((/** @type {{ id: number }} */ e) => e.id)).not.toContain(SILK);
  });

  it('hands an item without a price for nothing, bounded by its stock', async () => {
    await demo.control('POST', 'player', { location: { destinationId: 12 } });
    const answer = await demo.api('POST', '/desktop/shop/halcyon-yards/buy', { itemId: 106, quantity: 10 });
    expect(answer.status).toBe(200);
    expect((await demo.api('GET', '/desktop/state')).body.gold).toBe(2450);
    expect((await demo.api('POST', '/desktop/shop/halcyon-yards/buy', { itemId: 106, quantity: 1 })).status).toBe(409);
  });

  /**
   * @type {{ name: string, setup?: object, path: string, body: unknown, status: number, message: RegExp }[]}
   */
  const refusals = [
    { name: 'gold one short', setup: { gold: 3 * 95 - 1 }, path: `${EXCHANGE}/buy`, body: { itemId: GLASS, quantity: 3 }, status: 409, message: /Not enough gold/ },
    { name: 'more than the stock', setup: { ship: { cargoMax: null } }, path: `${EXCHANGE}/buy`, body: { itemId: ICE, quantity: 201 }, status: 409, message: /Only 200/ },
    { name: 'out of stock', setup: { location: { destinationId: 12 } }, path: 'halcyon-yards/buy', body: { itemId: GLASS, quantity: 1 }, status: 409, message: /out of stock/ },
    { name: 'one unit beyond the free cargo', path: `${EXCHANGE}/buy`, body: { itemId: ICE, quantity: 33 }, status: 409, message: /cargo space: 32 free/ },
    { name: 'a full hold', setup: { ship: { cargoUsed: 40 } }, path: `${EXCHANGE}/buy`, body: { itemId: ICE, quantity: 1 }, status: 409, message: /0 free/ },
    { name: 'selling more than held', path: `${EXCHANGE}/sell`, body: { itemId: ICE, quantity: 7 }, status: 409, message: /only 6/ },
    { name: 'selling what is not held', path: `${EXCHANGE}/sell`, body: { itemId: GLASS, quantity: 1 }, status: 409, message: /no Quantum Glass/ },
    { name: 'a destination shop from home', path: 'kepler-relay/buy', body: { itemId: SILK, quantity: 1 }, status: 409, message: /not docked/ },
    { name: 'a home station while away', setup: { location: { destinationId: 3 } }, path: `${EXCHANGE}/buy`, body: { itemId: ICE, quantity: 1 }, status: 409, message: /Dock at/ },
    { name: 'in flight', setup: { flight: { destinationId: 3 } }, path: `${EXCHANGE}/buy`, body: { itemId: ICE, quantity: 1 }, status: 409, message: /in flight/ },
    { name: 'an item the station does not sell', path: `${EXCHANGE}/buy`, body: { itemId: 201, quantity: 1 }, status: 404, message: /does not sell/ },
    { name: 'an unknown station', path: '99/buy', body: { itemId: ICE, quantity: 1 }, status: 404, message: /Unknown station/ },
    { name: 'quantity 0', path: `${EXCHANGE}/buy`, body: { itemId: ICE, quantity: 0 }, status: 422, message: /quantity/ },
    { name: 'fractional quantity', path: `${EXCHANGE}/sell`, body: { itemId: ICE, quantity: 1.5 }, status: 422, message: /quantity/ },
    { name: 'missing item', path: `${EXCHANGE}/buy`, body: { quantity: 1 }, status: 422, message: /itemId is required/ },
  ];

  it.each(refusals)('refuses $name with $status and changes nothing', async ({ setup, path, body, status, message }) => {
    if (setup) await demo.control('POST', 'player', setup);
    const before = await demo.control('GET', 'state');
    const stockBefore = await shopEntry(EXCHANGE, ICE);
    const answer = await demo.api('POST', `/desktop/shop/${path}`, body);
    expect(answer.status).toBe(status);
    const text = Array.isArray(answer.body.message) ? answer.body.message.join(', ') : answer.body.message;
    expect(text).toMatch(message);
    expect(await demo.control('GET', 'state')).toEqual(before);
    expect(await shopEntry(EXCHANGE, ICE)).toEqual(stockBefore);
  });
});
