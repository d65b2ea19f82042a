// One busy key per panel: the control whose action runs is disabled, the others stay usable, and
// the last failure is kept for the panel's banner.
import { useState } from 'preact/hooks';
import { messageOr } from '../client/failure';

export interface PanelAction {
  busy: string | null;
  error: string | null;
  setError(error: string | null): void;
  /** Runs `action` under `key`; resolves once it has settled, never fails. */
  run(key: string, action: () => Promise<void>, fallback?: string): Promise<void>;
}

export function useAction(): PanelAction {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (key: string, action: () => Promise<void>, fallback = 'Action failed') => {
    setBusy(key);
    setError(null);
    try {
      await action();
    } catch (reason) {
      setError(messageOr(reason, fallback));
    } finally {
      setBusy(null);
    }
  };
  return { busy, error, setError, run };
}
