// The backend operations the panels use, handed down from the start of the view layer so a panel
// never builds a client of its own.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { BackendClient } from '../client/backendClient';

/** Signing in and the state refresh stay with the session and the refresher. */
export type PanelBackend = Omit<BackendClient, 'login' | 'getState'>;

export const BackendContext = createContext<PanelBackend | null>(null);

export function useBackend(): PanelBackend {
  const backend = useContext(BackendContext);
  if (!backend) throw new Error('A panel was drawn outside the backend provider');
  return backend;
}
