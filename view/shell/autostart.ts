import { invoke } from './bridge';

/** Whether launch at login is registered; a failed query counts as off. */
export async function isAutostartEnabled(): Promise<boolean> {
  try {
    return (await invoke('plugin:autostart|is_enabled')) === true;
  } catch {
    return false;
  }
}

/** Switches launch at login to the opposite of `current` and returns the state read back. */
export async function toggleAutostart(current: boolean): Promise<boolean> {
  try {
    await invoke(current ? 'plugin:autostart|disable' : 'plugin:autostart|enable');
  } catch {
    return false;
  }
  return isAutostartEnabled();
}
