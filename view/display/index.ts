// Display rules: every number, duration, age and countdown the companion shows goes through these,
// so the bar, the panels, the tray tooltip and the notices agree to the character.

const numberFormat = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });

/** en-US grouping, at most three decimals; null or missing shows as an em dash. */
export function formatNumber(value: number | string | null | undefined): string {
  if (value === null || value === undefined) return '—';
  return numberFormat.format(Number(value));
}

const twoDigits = (n: number): string => String(n).padStart(2, '0');

/** Hours and minutes, minutes and seconds, or seconds; no day unit. */
export function formatDuration(seconds: number): string {
  if (!(seconds > 0)) return '0s';
  const s = Math.trunc(seconds % 60);
  const m = Math.trunc((seconds / 60) % 60);
  const h = Math.trunc(seconds / 3600);
  if (h > 0) return `${h}h ${twoDigits(m)}m`;
  if (m > 0) return `${m}m ${twoDigits(s)}s`;
  return `${s}s`;
}

export type Instant = string | number | Date;

function instantMs(instant: Instant): number {
  return instant instanceof Date ? instant.getTime() : new Date(instant).getTime();
}

/** Age of an instant; anything in the future is "just now". */
export function formatAgo(instant: Instant, now: number = Date.now()): string {
  const age = (now - instantMs(instant)) / 1000;
  if (Number.isNaN(age)) return '—';
  if (age < 60) return 'just now';
  if (age < 3600) return `${Math.trunc(age / 60)}m ago`;
  if (age < 86400) return `${Math.trunc(age / 3600)}h ago`;
  return `${Math.trunc(age / 86400)}d ago`;
}

/** Seconds left until an instant, never below 0; none without an instant or for an unreadable one. */
export function secondsUntil(
  instant: Instant | null | undefined,
  now: number = Date.now(),
): number | null {
  if (instant === null || instant === undefined) return null;
  const left = (instantMs(instant) - now) / 1000;
  if (Number.isNaN(left)) return null;
  return Math.max(0, left);
}

/** Time to fill a gauge, in whole minutes: "full", a duration, or none. */
export function refillEstimate(
  current: number | null | undefined,
  max: number | null | undefined,
  perMinute: number | null | undefined,
): string | null {
  if (current == null || max == null || perMinute == null) return null;
  if (current >= max) return 'full';
  if (perMinute <= 0) return null;
  return formatDuration(Math.ceil((max - current) / perMinute) * 60);
}

export type Tone = 'green' | 'blue' | 'amber' | 'cyan';

export function statusTone(status: string): Tone {
  switch (status) {
    case 'Traveling':
      return 'blue';
    case 'In Repair':
      return 'amber';
    case 'Cryo Detention':
      return 'cyan';
    default:
      return 'green';
  }
}

const DOT_CLASS: Record<Tone, string> = {
  green: 's-ok',
  blue: 's-blue',
  amber: 's-amber',
  cyan: 's-cyan',
};

/** Style class of a status dot in a tone. */
export function dotClass(tone: Tone): string {
  return DOT_CLASS[tone];
}

/** Style class of a status pill in a tone. */
export function pillClass(tone: Tone): string {
  return `tone-${tone}`;
}
