import { invoke } from './bridge';

/** Rewrites the tray icon's tooltip; a refusal leaves the old text. */
export async function setTrayStatus(tooltip: string): Promise<void> {
  try {
    await invoke('set_tray_status', { tooltip });
  } catch {
    // the tooltip keeps its last text
  }
}
