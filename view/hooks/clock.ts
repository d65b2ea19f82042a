// The two ticking sources: each redraws its view once a period and stops with it.
import { useEffect, useReducer, useState } from 'preact/hooks';
import { type Instant, secondsUntil } from '../display';

/** Seconds left until the instant, redrawn every second until it has passed. */
export function useSecondsUntil(instant: Instant | null | undefined): number | null {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const key = instant instanceof Date ? instant.getTime() : instant;
  useEffect(() => {
    if (key === null || key === undefined) return undefined;
    const timer = setInterval(() => {
      redraw(0);
      // Once the instant has passed the count stays at zero: nothing left to redraw.
      if (!((secondsUntil(key) ?? 0) > 0)) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [key]);
  return secondsUntil(instant);
}

/** The current time in epoch milliseconds, taken at the first draw and again every period. */
export function useTickingClock(periodMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return now;
}
