import type { PlayerState } from '../client/records';
import { formatNumber } from '../display';

export function WalletPanel({ state }: { state: PlayerState }) {
  const rows: [string, number | null | undefined][] = [
    ['Gold', state.gold],
    ['Platinum', state.platinum],
    ['Spice', state.spice],
    ['Bonds', state.bonds],
  ];
  return (
    <div class="panel">
      {rows.map(([label, amount]) => (
        <div class="curr-row" key={label}>
          <span class="muted">{label}</span>
          <span class={label === 'Gold' ? 'v gold' : 'v'}>{formatNumber(amount)}</span>
        </div>
      ))}
    </div>
  );
}
