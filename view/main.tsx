// Start of the view layer: settle the token, then draw the frame and set its loops going.
// The census (test builds) goes first, so that it sees every timer and listener made.
import { censusGauge } from './census';
import './style.css';
import { render } from 'preact';
import { AlarmRinger, AlarmScheduler } from './alarms';
import { BackendClient } from './client/backendClient';
import { createFrameStore } from './client/frameState';
import { followLiveChannel } from './client/liveFeed';
import { SessionStore } from './client/session';
import { StateRefresher } from './client/stateRefresher';
import { TokenStore } from './client/tokenStore';
import { watchTrayTooltip } from './client/trayTooltip';
import { BackendContext } from './hooks/backend';
import { isAutostartEnabled } from './shell/autostart';
import { callsUnderWay } from './shell/bridge';
import { checkForUpdate } from './shell/updater';
import { CompanionFrame, followUpdates } from './views';

async function start(root: HTMLElement): Promise<void> {
  const tokens = new TokenStore();
  await tokens.adoptLegacyToken().catch(() => undefined);
  // A keyring that cannot be read counts as no token: the login view shows.
  const token = await tokens.storedToken().catch(() => null);

  const store = createFrameStore({ signedIn: token !== null });
  const client = new BackendClient(tokens);
  const session = new SessionStore(store, client, tokens);
  const refresher = new StateRefresher(store, client);
  const refresh = () => refresher.refresh();
  const alarms = new AlarmScheduler(store, client);

  watchTrayTooltip(store);
  render(
    <BackendContext.Provider value={client}>
      <CompanionFrame
        store={store}
        session={session}
        refresh={refresh}
        ringer={<AlarmRinger store={store} scheduler={alarms} />}
        onSetMuted={(muted) => alarms.setMuted(muted)}
      />
    </BackendContext.Provider>,
    root,
  );
  refresher.follow();
  alarms.follow();
  followLiveChannel(store, session, refresh);
  void isAutostartEnabled().then((autoStart) => store.set({ autoStart }));
  // Signed in or not: an update found at start shows its screen even before sign-in.
  followUpdates(store, checkForUpdate);

  censusGauge('store listeners', () => store.listenerCount());
  censusGauge('store members', () => Object.keys(store.get()).length);
  censusGauge('store text length', () => JSON.stringify(store.get()).length);
  censusGauge('calls under way', callsUnderWay);
  censusGauge('alarms', () => alarms.sizes());
}

const root = document.getElementById('app');
if (root) void start(root);
