import { useEffect, useState } from 'preact/hooks';
import { messageOr } from '../client/failure';
import type { Destination, Eligibility, PlayerState, SpeedTier } from '../client/records';
import { formatDuration, formatNumber } from '../display';
import { useBackend } from '../hooks/backend';
import { useSecondsUntil } from '../hooks/clock';
import { SPEED_TIERS, flyFace, lockReason, travelSeconds } from './fly';
import { useAction } from './useAction';

export interface FlyPanelProps {
  state: PlayerState;
  onChanged(): Promise<void>;
}

const RETURN = 'return';

export function FlyPanel({ state, onChanged }: FlyPanelProps) {
  const backend = useBackend();
  const [destinations, setDestinations] = useState<Destination[] | null>(null);
  const [eligibility, setEligibility] = useState<Eligibility | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [tier, setTier] = useState<SpeedTier>(1);
  const action = useAction();
  const { flight } = state;
  const countdown = useSecondsUntil(flight?.arriveAt);

  // Once per opening: the list does not follow later changes until the panel is opened again.
  useEffect(() => {
    backend.getDestinations().then(
      (reply) => {
        setDestinations(reply.destinations);
        setEligibility(reply.eligibility);
      },
      (reason) => {
        setLoadFailed(true);
        action.setError(messageOr(reason, 'Could not load destinations'));
      },
    );
  }, [backend]);

  const act = (key: string, request: () => Promise<unknown>) =>
    action.run(key, async () => {
      await request();
      void onChanged();
    });

  const banner = action.error !== null && <div class="banner err">{action.error}</div>;

  switch (
    flyFace({
      inFlight: flight != null,
      countdown,
      locationType: state.location.type,
      loaded: destinations !== null,
      loadFailed,
    })
  ) {
    case 'travel':
      return (
        <div class="panel">
          <div class="travel-hero">
            <div class="travel-label muted">
              {flight?.direction === 'return'
                ? 'Returning to home station'
                : `In transit to ${flight?.destinationName ?? 'Station'}`}
            </div>
            <div class="travel-clock" role="timer">
              {formatDuration(countdown ?? 0)}
            </div>
            <div class="muted">arrival countdown</div>
          </div>
        </div>
      );
    case 'dock':
      return (
        <div class="panel">
          <div class="dock-card">
            <div>
              Docked at <span class="ship-name">{state.location.name}</span>
            </div>
            <div class="muted">Browse the station shop, then head home.</div>
            {banner}
            <button
              type="button"
              disabled={action.busy === RETURN}
              onClick={() => void act(RETURN, () => backend.returnHome())}
            >
              {action.busy === RETURN ? 'Departing…' : 'Return to home station'}
            </button>
          </div>
        </div>
      );
    case 'list':
      return (
        <div class="panel scroll">
          <div class="tier-row" role="group" aria-label="Speed tier">
            <span class="muted">Speed</span>
            {SPEED_TIERS.map((n) => {
              const reason = lockReason(n, eligibility);
              let cls = n === tier ? 'chip on' : 'chip';
              if (reason !== null) cls += ' locked';
              return (
                <button
                  type="button"
                  key={n}
                  class={cls}
                  disabled={reason !== null}
                  title={reason ?? `Speed tier ${n}`}
                  aria-pressed={n === tier}
                  onClick={() => setTier(n)}
                >
                  {reason !== null && '🔒'}T{n}
                </button>
              );
            })}
          </div>
          {banner}
          {destinations?.length === 0 && <div class="empty muted">No destinations available.</div>}
          {destinations?.map((destination) => {
            const key = String(destination.id);
            const affordable = state.gold >= destination.standard_gold_cost;
            return (
              <div class="row-card" key={key}>
                <div class="row-main">
                  <div class="row-title">{destination.name}</div>
                  <div class="muted small">
                    {formatDuration(travelSeconds(destination, tier))} ·{' '}
                    {formatNumber(destination.standard_gold_cost)} gold
                  </div>
                </div>
                <button
                  type="button"
                  disabled={action.busy === key || !affordable}
                  title={affordable ? undefined : 'Not enough gold'}
                  aria-label={`Fly to ${destination.name}`}
                  onClick={() => void act(key, () => backend.depart(destination.id, tier))}
                >
                  {action.busy === key ? '…' : 'Fly'}
                </button>
              </div>
            );
          })}
        </div>
      );
    case 'failed':
      return (
        <div class="panel">
          <div class="banner err">{action.error}</div>
        </div>
      );
    case 'loading':
      return (
        <div class="panel">
          <div class="empty muted">Loading destinations…</div>
        </div>
      );
  }
}
