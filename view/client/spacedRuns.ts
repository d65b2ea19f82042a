// Holds a repeated action to a pace: a flood of asks becomes a few runs, and the last ask is
// always followed by one.
import { paced } from '../shell/notice';

export interface SpacedRuns {
  /** Runs at once when the last run is at least the spacing ago; otherwise once it is. */
  ask(): void;
  /** Drops a run that is waiting; the next ask runs at once. */
  cancel(): void;
}

/**
 * Runs `run` at most once per `spacingMs`. The first ask runs at once; asks that come sooner than
 * the spacing allows share one run at the end of it, so whatever they asked for still happens.
 */
export function spacedRuns(run: () => void, spacingMs: number): SpacedRuns {
  const runs = paced<null>(() => run(), (held) => held, spacingMs);
  return { ask: () => runs.offer(null), cancel: runs.cancel };
}
