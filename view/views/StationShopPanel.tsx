import { useEffect, useRef, useState } from 'preact/hooks';
import { messageOr } from '../client/failure';
import type { Id, PlayerState, StationShop, StationSummary } from '../client/records';
import { formatNumber } from '../display';
import { useBackend } from '../hooks/backend';
import { buyRow, freeCargo } from './purchase';
import { BuyRow, SellRow } from './ShopRows';
import { useAction } from './useAction';

export interface StationShopPanelProps {
  state: PlayerState;
  onChanged(): Promise<void>;
}

export function StationShopPanel({ state, onChanged }: StationShopPanelProps) {
  const backend = useBackend();
  const docked = state.location.type === 'destination';
  const { shopId } = state.location;
  const destinationShop = docked && shopId != null && shopId !== '' ? shopId : null;
  const inFlight = state.flight != null;

  const [stations, setStations] = useState<StationSummary[] | null>(null);
  const [stationsFailed, setStationsFailed] = useState(false);
  const [selected, setSelected] = useState<Id | null>(destinationShop);
  const [shop, setShop] = useState<StationShop | null>(null);
  const [opening, setOpening] = useState(false);
  const [wanted, setWanted] = useState<Record<string, number>>({});
  const action = useAction();
  // Only the newest shop load may land: an older reply belongs to a place the pilot has left.
  const loads = useRef(0);

  const openShop = async (shopId: Id) => {
    const load = ++loads.current;
    setOpening(true);
    action.setError(null);
    try {
      const reply = await backend.getShop(shopId);
      if (load === loads.current) setShop(reply);
    } catch (reason) {
      if (load !== loads.current) return;
      action.setError(messageOr(reason, 'Could not open shop'));
      setShop(null);
    } finally {
      if (load === loads.current) setOpening(false);
    }
  };

  const closeShop = () => {
    loads.current += 1;
    setSelected(null);
    setShop(null);
    setOpening(false);
  };

  useEffect(() => {
    if (inFlight) return;
    if (destinationShop !== null) {
      setSelected(destinationShop);
      void openShop(destinationShop);
    } else if (!docked) {
      // A shop still selected from before the flight is not one the pilot can trade at here.
      closeShop();
      setStationsFailed(false);
      backend.getShops().then(setStations, (reason) => {
        setStationsFailed(true);
        action.setError(messageOr(reason, 'Could not load stations'));
      });
    }
  }, [docked, destinationShop, inFlight]);

  const trade = (key: string, request: () => Promise<unknown>) =>
    action.run(key, async () => {
      await request();
      if (selected !== null) await openShop(selected);
      void onChanged();
    });

  if (inFlight) return <Line text="In transit — dock at a station to trade." />;

  if (!docked && selected === null) {
    if (stations !== null) {
      return (
        <div class="panel scroll">
          <div class="muted small">Home base stations</div>
          {stations.length === 0 && <div class="empty muted">No stations open.</div>}
          {stations.map((station) => (
            <div class="row-card" key={String(station.id)}>
              <div class="row-main">
                <div class="row-title">{station.name}</div>
                {station.description && <div class="muted small">{station.description}</div>}
              </div>
              <button
                type="button"
                aria-label={`Open ${station.name}`}
                onClick={() => {
                  setSelected(station.id);
                  void openShop(station.id);
                }}
              >
                Open
              </button>
            </div>
          ))}
        </div>
      );
    }
    if (stationsFailed) {
      return (
        <div class="panel">
          <div class="banner err">{action.error ?? 'Could not load stations'}</div>
        </div>
      );
    }
    return <Line text="Loading stations…" />;
  }

  if (opening) return <Line text="Opening shop…" />;

  const capacity = state.ship.cargoMax ?? null;
  const free = freeCargo(state.ship);
  const buyItems = shop?.buyItems ?? [];
  const sellItems = shop?.sellItems ?? [];
  return (
    <div class="panel scroll">
      <div class="shop-head">
        {!docked && (
          <button type="button" class="ghost tiny" onClick={closeShop}>
            ‹ Stations
          </button>
        )}
        <div class="row-title">{shop?.name ?? 'Station'}</div>
        {capacity !== null && (
          <span class="cargo-tag muted small" title="Cargo used / capacity">
            📦 {formatNumber(state.ship.cargoUsed ?? 0)}/{formatNumber(capacity)}
          </span>
        )}
      </div>
      {action.error !== null && <div class="banner err">{action.error}</div>}
      {shop && buyItems.length > 0 && <div class="muted small section">Buy</div>}
      {shop &&
        buyItems.map((item) => {
          const key = `b${item.id}`;
          const id = String(item.id);
          return (
            <BuyRow
              key={key}
              item={item}
              model={buyRow(item, state.gold, free, wanted[id])}
              busy={action.busy === key}
              onWant={(quantity) => setWanted((current) => ({ ...current, [id]: quantity }))}
              onBuy={(quantity) =>
                void trade(key, () => backend.buyItem(shop.id, item.id, quantity))
              }
            />
          );
        })}
      {shop && sellItems.length > 0 && <div class="muted small section">Sell</div>}
      {shop &&
        sellItems.map((item) => {
          const key = `s${item.id}`;
          return (
            <SellRow
              key={key}
              item={item}
              busy={action.busy === key}
              onSell={() => void trade(key, () => backend.sellItem(shop.id, item.id, 1))}
            />
          );
        })}
      {shop && buyItems.length === 0 && sellItems.length === 0 && (
        <div class="empty muted">This station has no stock right now.</div>
      )}
    </div>
  );
}

function Line({ text }: { text: string }) {
  return (
    <div class="panel">
      <div class="empty muted">{text}</div>
    </div>
  );
}
