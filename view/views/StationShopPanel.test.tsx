import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { PlayerState, StationShop } from '../client/records';
import { type FakeBackend, deferred, fakeBackend, pilot, renderWith } from '../test/panelHarness';
import { StationShopPanel } from './StationShopPanel';

const kepler: StationShop = {
  id: 'kepler-relay',
  name: 'Kepler Relay Depot',
  buyItems: [
    { id: 101, item_name: 'Refined Ice', sell_price: 30, stock_qty: 10 },
    { id: 105, item_name: 'Relic Shards', sell_price: 500, stock_qty: null },
  ],
  sellItems: [{ id: 104, item_name: 'Nebula Silk', buy_price: 210 }],
};
const docked = (overrides: Partial<PlayerState> = {}) =>
  pilot({
    gold: 100,
    status: 'Docked',
    location: { type: 'destination', name: 'Kepler Relay', shopId: 'kepler-relay' },
    ...overrides,
  });
const home = (overrides: Partial<PlayerState> = {}) => pilot({ gold: 100, ...overrides });

let backend: FakeBackend;
const onChanged = vi.fn(async () => {});

beforeEach(() => {
  backend = fakeBackend();
  backend.getShop.mockResolvedValue(kepler);
  backend.getShops.mockResolvedValue([
    { id: 1, name: 'Meridian Exchange', description: 'Trade goods' },
    { id: 4, name: 'Old Customs Hall', description: null },
  ]);
});
afterEach(() => {
  cleanup();
  onChanged.mockClear();
});

function show(state: PlayerState) {
  const view = renderWith(backend, <StationShopPanel state={state} onChanged={onChanged} />);
  return (next: PlayerState) => view.rerender(<StationShopPanel state={next} onChanged={onChanged} />);
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const quantity = (item: string) => screen.getByLabelText(`Quantity of ${item}`) as HTMLInputElement;
const detail = (item: string) => screen.getByText(item).nextElementSibling?.textContent;
const line = () => document.querySelector('.empty')?.textContent;

describe('where the panel starts', () => {
  test('docked at a destination it opens that shop at once, without a way back to a list', async () => {
    show(docked());
    expect(line()).toBe('Opening shop…');
    expect(backend.getShop).toHaveBeenCalledWith('kepler-relay');
    await screen.findByText('Kepler Relay Depot');
    expect(screen.queryByText('‹ Stations')).toBeNull();
    expect(backend.getShops).not.toHaveBeenCalled();
    const tag = document.querySelector('.cargo-tag');
    expect([tag?.textContent, tag?.getAttribute('title')]).toEqual(['📦 8/40', 'Cargo used / capacity']);
    expect([...document.querySelectorAll('.section')].map((e) => e.textContent)).toEqual(['Buy', 'Sell']);
    expect(detail('Nebula Silk')).toBe('210 gold each');
  });

  test('at home it lists the stations, opens the one picked and goes back on "‹ Stations"', async () => {
    show(home());
    expect(line()).toBe('Loading stations…');
    await screen.findByText('Home base stations');
    expect(detail('Meridian Exchange')).toBe('Trade goods');
    expect(detail('Old Customs Hall')).toBeUndefined();
    fireEvent.click(button('Open Old Customs Hall'));
    expect(backend.getShop).toHaveBeenCalledWith(4);
    await screen.findByText('Kepler Relay Depot');
    fireEvent.click(button('‹ Stations'));
    expect(screen.getByText('Home base stations')).toBeTruthy();
    expect(backend.getShops).toHaveBeenCalledOnce();
  });

  test.each([
    [new Error('Request failed (500)'), 'Request failed (500)'],
    ['bridge refused', 'Could not load stations'],
  ])('a failed station list shows its banner: %#', async (reason, shown) => {
    backend.getShops.mockRejectedValue(reason);
    show(home());
    expect((await screen.findByText(shown)).className).toBe('banner err');
  });

  test('a flight turns every face into the in-transit line; arriving opens the new shop', async () => {
    const rerender = show(home());
    await screen.findByText('Home base stations');
    rerender(home({ flight: { arriveAt: '2030-01-01T00:00:00Z', direction: 'outbound' } }));
    expect(line()).toBe('In transit — dock at a station to trade.');
    rerender(docked());
    await screen.findByText('Kepler Relay Depot');
    expect(backend.getShop).toHaveBeenCalledWith('kepler-relay');
  });

  test('back home after a flight it lists the home stations, not the shop it left', async () => {
    const rerender = show(docked());
    await screen.findByText('Kepler Relay Depot');
    rerender(docked({ flight: { arriveAt: '2030-01-01T00:00:00Z', direction: 'return' } }));
    rerender(home());
    await screen.findByText('Home base stations');
    expect(backend.getShops).toHaveBeenCalledOnce();
  });

  test.each([
    [new Error('Station closed'), 'Station closed'],
    [new Error(''), 'Could not open shop'],
  ])('a failed shop load shows its banner under a plain head: %#', async (reason, shown) => {
    backend.getShop.mockRejectedValue(reason);
    show(docked());
    expect((await screen.findByText(shown)).className).toBe('banner err');
    expect(document.querySelector('.shop-head .row-title')?.textContent).toBe('Station');
    expect(document.querySelectorAll('.row-card')).toHaveLength(0);
  });

  test('a shop with nothing to buy or sell says so', async () => {
    backend.getShop.mockResolvedValue({ id: 4, name: null, buyItems: [], sellItems: [] });
    show(docked());
    expect(await screen.findByText('This station has no stock right now.')).toBeTruthy();
    expect(document.querySelector('.shop-head .row-title')?.textContent).toBe('Station');
  });
});

describe('trading', () => {
  test('"Max" asks for what gold, stock and cargo allow; the field clamps what is typed', async () => {
    show(docked({ gold: 100, ship: { name: 'Wren', cargoMax: 40, cargoUsed: 38 } }));
    await screen.findByText('Refined Ice');
    fireEvent.click(screen.getAllByRole('button', { name: 'Max' })[0]!);
    expect(quantity('Refined Ice').value).toBe('2');
    expect(detail('Refined Ice')).toBe('30 gold · stock 10 · 60 total');
    fireEvent.input(quantity('Refined Ice'), { target: { value: '7' } });
    expect(quantity('Refined Ice').value).toBe('2');
    fireEvent.input(quantity('Refined Ice'), { target: { value: '' } });
    expect(quantity('Refined Ice').value).toBe('1');
    expect(detail('Refined Ice')).toBe('30 gold · stock 10');
  });

  test.each([
    ['gold below the price', docked({ gold: 20 }), true, 'Not enough gold'],
    ['a full hold', docked({ ship: { cargoMax: 40, cargoUsed: 40 } }), true, 'Cargo hold full'],
    ['no cargo capacity', docked({ ship: { cargoMax: null } }), false, ''],
  ])('with %s', async (_, state, disabled, title) => {
    show(state);
    await screen.findByText('Refined Ice');
    expect([button('Buy Refined Ice').disabled, button('Buy Refined Ice').title]).toEqual([disabled, title]);
    expect(quantity('Refined Ice').disabled).toBe(disabled);
  });

  test('a purchase runs under its own busy key, reloads the shop, then asks for a refresh', async () => {
    const purchase = deferred();
    backend.buyItem.mockReturnValue(purchase.promise);
    show(docked({ gold: 1000 }));
    await screen.findByText('Refined Ice');
    fireEvent.click(screen.getAllByRole('button', { name: 'Max' })[0]!);
    fireEvent.click(button('Buy Refined Ice'));
    expect(backend.buyItem).toHaveBeenCalledWith('kepler-relay', 101, 10);
    expect([button('Buy Refined Ice').textContent, button('Buy Refined Ice').disabled]).toEqual(['…', true]);
    expect(button('Buy Relic Shards').disabled).toBe(false);
    expect(button('Sell Nebula Silk').disabled).toBe(false);

    const reload = deferred<StationShop>();
    backend.getShop.mockReturnValueOnce(reload.promise);
    await act(async () => purchase.resolve({}));
    expect(line()).toBe('Opening shop…');
    expect(onChanged).not.toHaveBeenCalled();
    await act(async () => reload.resolve(kepler));
    await vi.waitFor(() => expect(onChanged).toHaveBeenCalledOnce());
    // What the pilot asked for survives the reload.
    expect(quantity('Refined Ice').value).toBe('10');
  });

  test('selling sends one unit', async () => {
    backend.sellItem.mockResolvedValue({});
    show(docked());
    fireEvent.click(await screen.findByRole('button', { name: 'Sell Nebula Silk' }));
    expect(backend.sellItem).toHaveBeenCalledWith('kepler-relay', 104, 1);
    await vi.waitFor(() => expect(onChanged).toHaveBeenCalledOnce());
    expect(backend.getShop).toHaveBeenCalledTimes(2);
  });

  test.each([
    [new Error('Not enough cargo space'), 'Not enough cargo space'],
    [new Error(''), 'Action failed'],
  ])('a refused trade shows the reason and keeps the shop as it was: %#', async (reason, shown) => {
    backend.sellItem.mockRejectedValue(reason);
    show(docked());
    fireEvent.click(await screen.findByRole('button', { name: 'Sell Nebula Silk' }));
    expect((await screen.findByText(shown)).className).toBe('banner err');
    expect(backend.getShop).toHaveBeenCalledOnce();
    expect(onChanged).not.toHaveBeenCalled();
    expect(button('Sell Nebula Silk').disabled).toBe(false);
  });
});
