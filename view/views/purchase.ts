// How much of an item the pilot may buy at once: bounded by gold, stock and free cargo.
import type { PlayerShip, ShopBuyEntry } from '../client/records';
import { formatNumber } from '../display';

/** Cargo units still free, or null when the ship has no capacity and so no cargo limit. */
export function freeCargo(ship: PlayerShip): number | null {
  const capacity = ship.cargoMax ?? null;
  if (capacity === null) return null;
  return Math.max(0, capacity - (ship.cargoUsed ?? 0));
}

/** A free item with no stock and no cargo bound still sells one unit at a time. */
export function purchaseLimit(
  gold: number,
  price: number,
  stock: number | null,
  free: number | null,
): number {
  let limit = price > 0 ? Math.floor(gold / price) : Infinity;
  if (stock !== null) limit = Math.min(limit, stock);
  if (free !== null) limit = Math.min(limit, free);
  return limit === Infinity ? 1 : Math.max(0, limit);
}

/** The quantity a typed value asks for: whole units from 1 up to the limit. */
export function quantityFromInput(value: string, limit: number): number {
  const whole = Math.floor(Number(value));
  if (Number.isNaN(whole) || whole === 0) return 1;
  return Math.min(Math.max(1, whole), Math.max(1, limit));
}

export interface BuyRowModel {
  price: number;
  limit: number;
  /** The wanted quantity clamped against the newest limit. */
  quantity: number;
  canBuy: boolean;
  canMax: boolean;
  /** Why "Buy" is refused, when the reason is one the pilot can act on. */
  refusal: string | null;
  detail: string;
}

export function buyRow(
  item: ShopBuyEntry,
  gold: number,
  free: number | null,
  wanted: number | undefined,
): BuyRowModel {
  const price = item.sell_price ?? 0;
  const stock = item.stock_qty ?? null;
  const limit = purchaseLimit(gold, price, stock, free);
  const quantity = Math.min(Math.max(1, wanted ?? 1), Math.max(1, limit));
  const canBuy = gold >= price && limit >= 1;
  let refusal: string | null = null;
  if (gold < price) refusal = 'Not enough gold';
  else if (free === 0) refusal = 'Cargo hold full';

  let detail = `${formatNumber(price)} gold`;
  if (stock !== null) detail += ` · stock ${formatNumber(stock)}`;
  if (quantity > 1) detail += ` · ${formatNumber(price * quantity)} total`;
  return { price, limit, quantity, canBuy, canMax: canBuy && limit > 1, refusal, detail };
}
