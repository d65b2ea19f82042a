import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { request, startDemo } from './harness.js';

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
beforeEach(async () => {
  demo = await startDemo();
});
afterEach(async () => {
  await demo.close();
});

const KEPLER = { id: 3, cost: 120, tier2Seconds: 240, shopId: 'kepler-relay' };

describe('a flight', () => {
  it('travels, arrives at the destination, and flies home at the same tier', async () => {
    const departed = await demo.api('POST', '/desktop/depart', { destinationId: KEPLER.id, speedTier: 2 });
    expect(departed.status).toBe(200);

    let state = (await demo.api('GET', '/desktop/state')).body;
    expect(state.status).toBe('Traveling');
    expect(state.gold).toBe(2450 - KEPLER.cost);
    expect(state.flight).toMatchObject({ direction: 'outbound', destinationName: 'Kepler Relay' });
    expect(Date.parse(state.flight.arriveAt) - demo.clock.now()).toBe(KEPLER.tier2Seconds * 1000);
    expect(state.cooldowns.gas).toBeGreaterThan(demo.clock.now());

    await demo.control('POST', 'clock', { advanceMs: KEPLER.tier2Seconds * 1000 - 1 });
    expect((await demo.api('GET', '/desktop/state')).body.flight).not.toBeNull();

    await demo.control('POST', 'clock', { advanceMs: 1 });
    state = (await demo.api('GET', '/desktop/state')).body;
    expect(state.flight).toBeNull();
    expect(state.status).toBe('Docked');
    expect(state.location).toEqual({ type: 'destination', name: 'Kepler Relay', shopId: KEPLER.shopId });
    const events = (await demo.api('GET', '/desktop/events?page=1')).body.events;
    expect(events).toContainEqual(expect.objectContaining({ read: false, description: expect.stringContaining('Docked at <b>Kepler Relay</b>') }));

    expect((await demo.api('POST', '/desktop/return', {})).status).toBe(200);
    state = (await demo.api('GET', '/desktop/state')).body;
    expect(state.flight.direction).toBe('return');
    expect(Date.parse(state.flight.arriveAt) - demo.clock.now()).toBe(KEPLER.tier2Seconds * 1000);

    await demo.control('POST', 'clock', { advanceMs: KEPLER.tier2Seconds * 1000 });
    state = (await demo.api('GET', '/desktop/state')).body;
    expect(state.flight).toBeNull();
    expect(state.location.type).not.toBe('destination');
    expect(state.status).toBe('Idle');
  });

  it('opens tier 3 once the pilot owns the item the eligibility names, after the booster cooled', async () => {
    let { eligibility } = (await demo.api('GET', '/desktop/destinations')).body;
    expect(eligibility).toMatchObject({ tier_3_item_owned: false, tier_3_item_name: 'Slipstream Coil' });
    expect((await demo.api('POST', '/desktop/shop/2/buy', { itemId: 201, quantity: 1 })).status).toBe(200);
    ({ eligibility } = (await demo.api('GET', '/desktop/destinations')).body);
    expect(eligibility.tier_3_item_owned).toBe(true);

    const cooling = await demo.api('POST', '/desktop/depart', { destinationId: KEPLER.id, speedTier: 3 });
    expect(cooling.status).toBe(409);
    expect(cooling.body.message).toMatch(/booster/i);

    const { state } = await demo.control('GET', 'state');
    await demo.control('POST', 'clock', { setMs: state.cooldowns.booster });
    expect((await demo.api('POST', '/desktop/depart', { destinationId: KEPLER.id, speedTier: 3 })).status).toBe(200);
    expect((await demo.api('GET', '/desktop/state')).body.cooldowns.booster).toBeGreaterThan(demo.clock.now());
  });
});

describe('a departure that is refused', () => {
  /** @type {{ name: string, setup?: object, afterSetup?: () => Promise<void>, body: unknown, status: number, message: RegExp }[]} */
  const cases = [
    { name: 'unknown destination', body: { destinationId: 999, speedTier: 1 }, status: 404, message: /unknown destination/i },
    { name: 'locked tier', body: { destinationId: 3, speedTier: 4 }, status: 403, message: /Fold Charge/ },
    { name: 'not enough gold', setup: { gold: 119 }, body: { destinationId: 3, speedTier: 1 }, status: 409, message: /gold/i },
    { name: 'already in flight', setup: { flight: { destinationId: 7, arriveInMs: 60_000 } }, body: { destinationId: 3, speedTier: 1 }, status: 409, message: /in flight/i },
    { name: 'docked away from home', setup: { location: { destinationId: 7 } }, body: { destinationId: 3, speedTier: 1 }, status: 409, message: /Return to/ },
    { name: 'gas cooldown running', setup: { cooldowns: { gas: Date.parse('2026-03-01T12:01:00Z') } }, body: { destinationId: 3, speedTier: 1 }, status: 409, message: /gas/i },
    { name: 'ship in repair', setup: { stats: { hull: 10 } }, body: { destinationId: 3, speedTier: 1 }, status: 409, message: /repair/i },
    { name: 'missing tier', body: { destinationId: 3 }, status: 422, message: /speedTier is required/ },
    { name: 'mistyped members', body: { destinationId: [3], speedTier: '2' }, status: 422, message: /destinationId.*speedTier/ },
    { name: 'not an object', body: [3, 1], status: 422, message: /JSON object/ },
  ];

  it.each(cases)('$name: $status and the state stays as it was', async ({ setup, body, status, message }) => {
    if (setup) await demo.control('POST', 'player', setup);
    const before = await demo.control('GET', 'state');
    const answer = await demo.api('POST', '/desktop/depart', body);
    expect(answer.status).toBe(status);
    const text = Array.isArray(answer.body.message) ? answer.body.message.join(', ') : answer.body.message;
    expect(text).toMatch(message);
    expect(await demo.control('GET', 'state')).toEqual(before);
  });

  it('answers malformed JSON with 400 and changes nothing', async () => {
    const before = await demo.control('GET', 'state');
    const answer = await request(demo.url, 'POST', '/desktop/depart', { raw: '{"destinationId": 3,', token: demo.token });
    expect(answer.status).toBe(400);
    expect(answer.body.message).toMatch(/Malformed JSON/);
    expect(await demo.control('GET', 'state')).toEqual(before);
  });

  it('refuses a return from the home base and while flying', async () => {
    expect((await demo.api('POST', '/desktop/return', {})).status).toBe(409);
    await demo.control('POST', 'player', { flight: { direction: 'return', arriveInMs: 10_000 } });
    expect((await demo.api('POST', '/desktop/return', {})).status).toBe(409);
  });
});
