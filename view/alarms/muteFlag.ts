// The alarm-sound mute setting, kept in the web view's local storage across restarts.

export const MUTED_KEY = 'starvane.alarmMuted';

/** Unreadable storage counts as not muted: an alarm is better heard than missed. */
export function readMuted(): boolean {
  try {
    return localStorage.getItem(MUTED_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeMuted(muted: boolean): void {
  try {
    if (muted) localStorage.setItem(MUTED_KEY, '1');
    else localStorage.removeItem(MUTED_KEY);
  } catch {
    // the setting holds until the view layer is reloaded
  }
}
