// The companion's own update, as the page sees it: ask the shell whether a newer build is
// offered, and install an offer with its download progress as a percentage, then restart.
import { type DownloadEvent, type UpdateDescription, invoke, openChannel } from './bridge';

/** A whole number from 0 to 100, or null while the size of the download is unknown. */
export type UpdateProgress = (percent: number | null) => void;

export interface UpdateOffer {
  version: string;
  notes: string | null;
  /** Downloads, verifies and installs, then asks for a restart; fails with the shell's text. */
  install(onProgress: UpdateProgress): Promise<void>;
  /** Gives the shell's handle on the offer back; the offer cannot be installed afterwards. */
  release(): void;
}

/** Resolves with the offer, or null when there is none; a failed check counts as none. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  let found: unknown;
  try {
    found = await invoke('plugin:updater|check');
  } catch {
    return null;
  }
  if (!isDescription(found)) return null;
  const { rid, version, body } = found;
  return {
    version,
    notes: body ?? null,
    install: (onProgress) => install(rid, onProgress),
    release: () => void invoke('plugin:resources|close', { rid }).catch(() => undefined),
  };
}

async function install(rid: number, onProgress: UpdateProgress): Promise<void> {
  const onEvent = openChannel(progressMapper(onProgress));
  await invoke('plugin:updater|download_and_install', { onEvent, rid });
  // Reached only where the install returns instead of handing over to an installer that ends us.
  await invoke('plugin:process|restart');
}

/**
 * Turns the download's events into percentages: 0 when the download starts with a known size,
 * then the share received after every chunk (halves rounded up, never above 100, none without a
 * size), and 100 once it has finished.
 */
export function progressMapper(report: UpdateProgress): (message: unknown) => void {
  let total = 0;
  let received = 0;
  return (message) => {
    const event = message as DownloadEvent;
    switch (event?.event) {
      case 'Started':
        total = event.data?.contentLength ?? 0;
        report(total !== 0 ? 0 : null);
        break;
      case 'Progress':
        received += event.data?.chunkLength ?? 0;
        report(total !== 0 ? Math.min(100, Math.round((received * 100) / total)) : null);
        break;
      case 'Finished':
        report(100);
        break;
      default:
        // not a download event: nothing to report
        break;
    }
  };
}

function isDescription(value: unknown): value is UpdateDescription {
  if (typeof value !== 'object' || value === null) return false;
  const { rid, version, body } = value as Partial<UpdateDescription>;
  return (
    typeof rid === 'number' &&
    typeof version === 'string' &&
    (body === undefined || body === null || typeof body === 'string')
  );
}
