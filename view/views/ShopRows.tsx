import type { ShopBuyEntry, ShopSellEntry } from '../client/records';
import { formatNumber } from '../display';
import { type BuyRowModel, quantityFromInput } from './purchase';

export interface BuyRowProps {
  item: ShopBuyEntry;
  model: BuyRowModel;
  busy: boolean;
  onWant(quantity: number): void;
  onBuy(quantity: number): void;
}

export function BuyRow({ item, model, busy, onWant, onBuy }: BuyRowProps) {
  const { limit, quantity, canBuy } = model;
  return (
    <div class="row-card">
      <div class="row-main">
        <div class="row-title">{item.item_name}</div>
        <div class="muted small">{model.detail}</div>
      </div>
      <div class="buy-controls">
        <input
          type="number"
          class="qty-input"
          min={1}
          max={Math.max(1, limit)}
          value={String(quantity)}
          disabled={!canBuy}
          aria-label={`Quantity of ${item.item_name}`}
          onInput={(e) => onWant(quantityFromInput(e.currentTarget.value, limit))}
        />
        <button
          type="button"
          class="ghost tiny"
          title="Buy the most you can afford / fit"
          disabled={!model.canMax}
          onClick={() => onWant(limit)}
        >
          Max
        </button>
        <button
          type="button"
          disabled={busy || !canBuy}
          title={model.refusal ?? undefined}
          aria-label={`Buy ${item.item_name}`}
          onClick={() => onBuy(quantity)}
        >
          {busy ? '…' : 'Buy'}
        </button>
      </div>
    </div>
  );
}

export interface SellRowProps {
  item: ShopSellEntry;
  busy: boolean;
  onSell(): void;
}

export function SellRow({ item, busy, onSell }: SellRowProps) {
  return (
    <div class="row-card">
      <div class="row-main">
        <div class="row-title">{item.item_name}</div>
        <div class="muted small">{formatNumber(item.buy_price ?? 0)} gold each</div>
      </div>
      <button
        type="button"
        class="ghost"
        disabled={busy}
        aria-label={`Sell ${item.item_name}`}
        onClick={onSell}
      >
        {busy ? '…' : 'Sell'}
      </button>
    </div>
  );
}
