// Holds a repeated action to a pace: a flood of asks becomes a few runs, and the last ask is
// always followed by one.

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
  let lastRun = Number.NEGATIVE_INFINITY;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const runNow = () => {
    timer = null;
    lastRun = Date.now();
    run();
  };

  return {
    ask() {
      if (timer !== null) return;
      const wait = lastRun + spacingMs - Date.now();
      if (wait <= 0) runNow();
      else timer = setTimeout(runNow, wait);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      lastRun = Number.NEGATIVE_INFINITY;
    },
  };
}
