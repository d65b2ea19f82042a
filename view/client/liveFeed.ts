// Opens the live channel once a signed-in pilot with a player id is held, and lets its news write
// the frame's values.
import { formatNumber } from '../display';
import { raiseNotice, spacedNotices } from '../shell/notice';
import type { FrameStore } from './frameState';
import { type LiveHandlers, type LiveChannel, openLiveChannel } from './liveChannel';
import type { Id } from './records';
import type { SessionStore } from './session';
import { spacedRuns } from './spacedRuns';
import type { Notify } from './stateRefresher';

/**
 * Status news asks for a state refresh at most this often. Each refresh is cheap for us but not
 * for a backend that pushes news for every player at once: a burst of hints still brings the
 * state at once and once more after the burst, not a fetch for every hint.
 */
export const STATUS_REFRESH_SPACING_MS = 1000;

export type OpenLiveChannel = (playerId: Id, handlers: LiveHandlers) => LiveChannel;

function usablePlayerId(id: Id | null | undefined): id is Id {
  return id !== null && id !== undefined && id !== '' && id !== 0;
}

export function goldReceivedBody(gained: number, balance: number): string {
  return `+${formatNumber(gained)} — balance ${formatNumber(balance)}`;
}

/**
 * Follows the signed-in flag and the held player id. One channel per sign-in: a later change of
 * the player id neither reopens nor moves it, and only `logout` forgets it. Returns the means to
 * stop following; an open channel stays with the session.
 */
export function followLiveChannel(
  store: FrameStore,
  session: Pick<SessionStore, 'liveChannel'>,
  refresh: () => Promise<void>,
  notify: Notify = raiseNotice,
  open: OpenLiveChannel = openLiveChannel,
): () => void {
  // A flood of gold news adds up into a few notices rather than one each.
  const goldReceived = spacedNotices<{ gained: number; balance: number }>(
    ({ gained, balance }) => void notify('Gold received', goldReceivedBody(gained, balance)),
    (held, next) => ({ gained: held.gained + next.gained, balance: next.balance }),
  );
  const statusRefresh = spacedRuns(() => void refresh(), STATUS_REFRESH_SPACING_MS);
  const handlers: LiveHandlers = {
    onConnectChange: (live) => store.set({ live }),
    onUnreadEvents: (count) => store.set({ unread: count ?? 0 }),
    onStatusChanged: () => statusRefresh.ask(),
    onGold(newGold) {
      // Without a number there is nothing to show or compare; the next refresh brings the gold.
      if (newGold === null) return;
      const { state, lastGold } = store.get();
      if (lastGold !== null && newGold > lastGold) {
        goldReceived({ gained: newGold - lastGold, balance: newGold });
      }
      store.set({ ...(state ? { state: { ...state, gold: newGold } } : {}), lastGold: newGold });
    },
  };

  const consider = () => {
    const { signedIn, state } = store.get();
    const playerId = state?.playerId;
    if (!signedIn || !usablePlayerId(playerId) || session.liveChannel) return;
    session.liveChannel = open(playerId, handlers);
  };

  consider();
  const unsubscribe = store.subscribe((next, previous) => {
    // A refresh still waiting for its turn belongs to the sign-in that asked for it.
    if (!next.signedIn) statusRefresh.cancel();
    if (next.signedIn !== previous.signedIn || next.state?.playerId !== previous.state?.playerId) {
      consider();
    }
  });
  return () => {
    unsubscribe();
    statusRefresh.cancel();
  };
}
