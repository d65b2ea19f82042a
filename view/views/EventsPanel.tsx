import { useEffect, useMemo, useState } from 'preact/hooks';
import { messageOr } from '../client/failure';
import type { GameEvent } from '../client/records';
import { formatAgo } from '../display';
import { useBackend } from '../hooks/backend';
import { openUrl } from '../shell/opener';
import { sanitizeDescription } from './sanitize';
import { useAction } from './useAction';

export interface EventsPanelProps {
  /** The frame's unread count, kept current by the live channel. */
  unread: number;
  onCleared(): void;
  onChanged(): Promise<void>;
}

/** Something is unread when the live count says so or a held event is still marked unread. */
export function canMarkAllRead(unread: number, events: readonly GameEvent[] | null): boolean {
  return unread > 0 || (events ?? []).some((event) => !event.read);
}

const MARK = 'mark';

export function EventsPanel({ unread = 0, onCleared, onChanged }: EventsPanelProps) {
  const backend = useBackend();
  const [events, setEvents] = useState<GameEvent[] | null>(null);
  const action = useAction();

  const load = async () => {
    try {
      const reply = await backend.getEvents(1);
      setEvents(reply.events);
      action.setError(null);
    } catch (reason) {
      action.setError(messageOr(reason, 'Could not load events'));
    }
  };

  useEffect(() => {
    void load();
  }, [backend]);

  const markAllRead = () =>
    action.run(
      MARK,
      async () => {
        await backend.markEventsRead();
        // The badge goes first; the reload may take a while.
        onCleared();
        setEvents((held) => held && held.map((event) => ({ ...event, read: true })));
        await load();
        void onChanged();
      },
      'Failed',
    );

  const descriptions = useMemo(() => {
    const safe = new Map<GameEvent['id'], string>();
    for (const event of events ?? []) safe.set(event.id, sanitizeDescription(event.description));
    return safe;
  }, [events]);

  if (events === null && action.error === null) {
    return (
      <div class="panel">
        <div class="empty muted">Loading events…</div>
      </div>
    );
  }

  const busy = action.busy === MARK;
  const now = Date.now();
  return (
    <div class="panel scroll">
      <div class="shop-head">
        <div class="row-title">Events</div>
        <button
          type="button"
          class="ghost tiny"
          disabled={busy || !canMarkAllRead(unread, events)}
          onClick={() => void markAllRead()}
        >
          {busy ? '…' : 'Mark all read'}
        </button>
      </div>
      {action.error !== null && <div class="banner err">{action.error}</div>}
      {events?.length === 0 && <div class="empty muted">No events yet.</div>}
      {events?.map((event) => (
        <div class={event.read ? 'event-row' : 'event-row unread'} key={String(event.id)}>
          <div
            class="event-desc"
            onClick={openLinkOutside}
            dangerouslySetInnerHTML={{ __html: descriptions.get(event.id) ?? '' }}
          />
          <div class="muted tiny">{formatAgo(event.date_added, now)}</div>
        </div>
      ))}
    </div>
  );
}

/** A link in a description opens in the default browser, never in the companion's window. */
function openLinkOutside(event: MouseEvent) {
  const target = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!(target instanceof HTMLAnchorElement)) return;
  event.preventDefault();
  void openUrl(target.href);
}
