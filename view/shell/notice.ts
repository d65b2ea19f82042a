/**
 * Raises a desktop notification through the page's notification interface (the shell's facade).
 * Asks for permission only when it is not already granted. Notices are a courtesy: every failure
 * is swallowed.
 */
export async function raiseNotice(title: string, body: string): Promise<void> {
  try {
    let permission: NotificationPermission = Notification.permission;
    if (permission !== 'granted') permission = await Notification.requestPermission();
    if (permission !== 'granted') return;
    new Notification(title, { body });
  } catch {
    // no notice this time
  }
}

/** The least time between two notices of one kind. */
export const NOTICE_SPACING_MS = 5000;

/** An action held to a pace; see `paced`. */
export interface Paced<T> {
  offer(value: T): void;
  /** Drops whatever is held; the next offer goes through at once. */
  cancel(): void;
}

/**
 * Lets an action through at most once per `spacingMs`. The first offer goes through at once; one
 * that comes sooner is held and merged with anything else held, then let through when the
 * spacing has passed, so whatever was offered in between still happens.
 */
export function paced<T>(
  show: (value: T) => void,
  merge: (held: T, next: T) => T,
  spacingMs: number,
): Paced<T> {
  let lastShown = Number.NEGATIVE_INFINITY;
  let held: { value: T } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const showNow = (value: T) => {
    lastShown = Date.now();
    show(value);
  };
  const release = () => {
    timer = null;
    if (held === null) return;
    const { value } = held;
    held = null;
    showNow(value);
  };

  return {
    offer(value) {
      const now = Date.now();
      if (held === null && now - lastShown >= spacingMs) {
        showNow(value);
        return;
      }
      held = { value: held === null ? value : merge(held.value, value) };
      timer ??= setTimeout(release, Math.max(0, lastShown + spacingMs - now));
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      held = null;
      lastShown = Number.NEGATIVE_INFINITY;
    },
  };
}

/**
 * Shows one kind of notice at most once per `spacingMs`. One that comes sooner is held and
 * merged with anything else held of its kind, then shown when the spacing has passed: a flood of
 * news becomes a few notices that together still say everything it said.
 */
export function spacedNotices<T>(
  show: (value: T) => void,
  merge: (held: T, next: T) => T,
  spacingMs: number = NOTICE_SPACING_MS,
): (value: T) => void {
  return paced(show, merge, spacingMs).offer;
}
