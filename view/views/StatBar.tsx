import { formatNumber, refillEstimate } from '../display';

export interface StatBarProps {
  label: string;
  cur: number | null | undefined;
  max: number | null | undefined;
  perMin: number | null | undefined;
}

/** How much of the track is filled, 0 to 100; an empty or unknown maximum fills nothing. */
export function fillPercent(
  cur: number | null | undefined,
  max: number | null | undefined,
): number {
  const value = cur ?? 0;
  const limit = max ?? 0;
  if (!(limit > 0)) return 0;
  return Math.min(100, Math.max(0, (value / limit) * 100));
}

/** The numbers, then the time to fill when there is one to tell; a full gauge tells none. */
export function gaugeText({ cur, max, perMin }: Omit<StatBarProps, 'label'>): string {
  const estimate = refillEstimate(cur, max, perMin);
  const numbers = `${formatNumber(cur)}/${formatNumber(max)}`;
  return estimate === null || estimate === 'full' ? numbers : `${numbers} · ${estimate}`;
}

export function StatBar(props: StatBarProps) {
  return (
    <div class="bar-row">
      <div class="bar-label">
        <span>{props.label}</span>
        <span class="muted">{gaugeText(props)}</span>
      </div>
      <div class="bar-fill-track" aria-hidden="true">
        <div class="bar-fill" style={{ width: `${fillPercent(props.cur, props.max)}%` }} />
      </div>
    </div>
  );
}
