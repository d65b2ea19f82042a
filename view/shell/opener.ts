import { invoke } from './bridge';

/**
 * Opens a web address in the system's browser. When the shell refuses, the web view is asked to
 * open it in a new window instead; neither path reports anything.
 */
export async function openUrl(url: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_url', { url });
  } catch {
    try {
      window.open(url, '_blank');
    } catch {
      // nothing left to try
    }
  }
}
