import { describe, expect, test } from 'vitest';
import type { ShopBuyEntry } from '../client/records';
import { buyRow, freeCargo, purchaseLimit, quantityFromInput } from './purchase';

describe('purchaseLimit', () => {
  test.each([
    // gold, price, stock, free cargo, limit
    [100, 30, 10, 5, 3],
    [100, 30, 10, 2, 2],
    [100, 30, null, null, 3],
    [100, 30, 1, null, 1],
    [0, 0, null, null, 1],
    [0, 0, 4, null, 4],
    [0, 0, null, 6, 6],
    [100, 30, 0, 5, 0],
    [100, 30, 10, 0, 0],
    [20, 30, 10, 5, 0],
    [-50, 30, null, null, 0],
  ])('gold %d, price %d, stock %s, free %s: %d', (gold, price, stock, free, limit) => {
    expect(purchaseLimit(gold, price, stock, free)).toBe(limit);
  });
});

test.each([
  [{ cargoMax: 40, cargoUsed: 8 }, 32],
  [{ cargoMax: 40, cargoUsed: null }, 40],
  [{ cargoMax: 40, cargoUsed: 45 }, 0],
  [{ cargoMax: null, cargoUsed: 8 }, null],
  [{}, null],
])('free cargo of %j is %s', (ship, free) => {
  expect(freeCargo(ship)).toBe(free);
});

test.each([
  ['7', 3, 3],
  ['2', 3, 2],
  ['2.9', 3, 2],
  ['0', 3, 1],
  ['0.5', 3, 1],
  ['', 3, 1],
  ['abc', 3, 1],
  ['-4', 3, 1],
  ['5', 0, 1],
])('typing %j with a limit of %d wants %d', (typed, limit, wanted) => {
  expect(quantityFromInput(typed, limit)).toBe(wanted);
});

describe('buyRow', () => {
  const item = (sell_price: number | null, stock_qty: number | null = null): ShopBuyEntry => ({
    id: 101,
    item_name: 'Refined Ice',
    sell_price,
    stock_qty,
  });

  test.each([
    // item, gold, free cargo, refusal, can buy, can max
    [item(30), 20, 5, 'Not enough gold', false, false],
    [item(30), 100, 0, 'Cargo hold full', false, false],
    [item(30, 0), 100, 5, null, false, false],
    [item(30), 30, 5, null, true, false],
    [item(30), 100, 5, null, true, true],
    [item(null), 0, null, null, true, false],
  ])('%j with gold %d and free cargo %s: refusal %s', (entry, gold, free, refusal, canBuy, canMax) => {
    const row = buyRow(entry, gold, free, undefined);
    expect({ refusal: row.refusal, canBuy: row.canBuy, canMax: row.canMax }).toEqual({
      refusal,
      canBuy,
      canMax,
    });
  });

  test.each([
    [undefined, 1, '1,200 gold · stock 10'],
    [3, 3, '1,200 gold · stock 10 · 3,600 total'],
    [9, 4, '1,200 gold · stock 10 · 4,800 total'],
    [0, 1, '1,200 gold · stock 10'],
  ])('wanting %s shows %d and %j', (wanted, quantity, detail) => {
    const row = buyRow(item(1200, 10), 5000, 40, wanted);
    expect([row.quantity, row.detail]).toEqual([quantity, detail]);
  });

  test('a quantity asked for shrinks with the newest limit and is never below 1', () => {
    expect(buyRow(item(100), 1000, 5, 8).quantity).toBe(5);
    expect(buyRow(item(100), 50, 5, 8).quantity).toBe(1);
  });
});
