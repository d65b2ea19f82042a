// Window operations the frame and the alarm scheduler need. Each one swallows its failure:
// a window that cannot be resized or raised keeps working as it is.
import { invoke, windowLabel } from './bridge';

export const WINDOW_WIDTH = 400;
const MIN_HEIGHT = 40;

let pinnedFlag = true;

export function isPinned(): boolean {
  return pinnedFlag;
}

/** Sizes the window to its content; a pinned window is put back on top, since resizing may drop it. */
export async function fitWindowHeight(height: number): Promise<void> {
  const label = windowLabel();
  const value = { Logical: { width: WINDOW_WIDTH, height: Math.max(MIN_HEIGHT, Math.ceil(height)) } };
  try {
    await invoke('plugin:window|set_size', { label, value });
    if (pinnedFlag) await invoke('plugin:window|set_always_on_top', { label, value: true });
  } catch {
    // keep the window as it is
  }
}

export async function setPinned(pinned: boolean): Promise<void> {
  pinnedFlag = pinned;
  try {
    await invoke('plugin:window|set_always_on_top', { label: windowLabel(), value: pinned });
  } catch {
    // the stacking stays as it was
  }
}

export async function hideToTray(): Promise<void> {
  try {
    await invoke('plugin:window|hide', { label: windowLabel() });
  } catch {
    // stays visible
  }
}

/** Brings the window forward; the first step that fails ends the sequence. */
export async function showAndFocus(): Promise<void> {
  const label = windowLabel();
  try {
    await invoke('plugin:window|unminimize', { label });
    await invoke('plugin:window|show', { label });
    await invoke('plugin:window|set_focus', { label });
    if (pinnedFlag) await invoke('plugin:window|set_always_on_top', { label, value: true });
  } catch {
    // nothing more to do
  }
}
