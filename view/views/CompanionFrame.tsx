import { type ComponentChildren, Fragment } from 'preact';
import { useCallback, useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import type { FrameStore, FrameValues, PanelKey } from '../client/frameState';
import type { SessionStore } from '../client/session';
import { useStore } from '../hooks/useStore';
import { toggleAutostart } from '../shell/autostart';
import { fitWindowHeight, setPinned } from '../shell/window';
import { FullBar } from './FullBar';
import { LoginView } from './LoginView';
import { MinimalBar } from './MinimalBar';
import { usePanelFocus } from './panelFocus';
import { panelFor } from './panels';
import { installUpdate } from './updateFlow';

export interface CompanionFrameProps {
  store: FrameStore;
  session: SessionStore;
  refresh(): Promise<void>;
  /** The alarm ringer, drawn above every screen while an alarm rings. */
  ringer?: ComponentChildren;
  /** Sets the alarm sound's mute flag where it is kept; without it the frame only holds it. */
  onSetMuted?(muted: boolean): void;
}

export function CompanionFrame(props: CompanionFrameProps) {
  const { store, session, refresh, ringer } = props;
  const values = useStore(store, drawnValues);
  const { state, openPanel } = values;
  const outer = useRef<HTMLDivElement>(null);
  const expand = useRef<HTMLDivElement>(null);
  useWindowHeight(outer);

  const togglePanel = useCallback(
    (key: PanelKey) =>
      store.set((current) => ({ openPanel: current.openPanel === key ? null : key })),
    [store],
  );
  usePanelFocus(expand, state && values.signedIn && !values.updating ? openPanel : null, () =>
    store.set({ openPanel: null }),
  );

  const togglePin = useCallback(() => {
    const pinned = !store.get().pinned;
    store.set({ pinned });
    void setPinned(pinned);
  }, [store]);

  // The bar is on screen all the time: drawn again only when one of its own inputs changes.
  const { unread, live, alarmMuted, update, pinned } = values;
  const bar = useMemo(
    () =>
      state && (
        <FullBar
          state={state}
          unread={unread}
          live={live}
          muted={alarmMuted}
          update={update}
          pinned={pinned}
          openPanel={openPanel}
          onToggle={togglePanel}
          onTogglePin={togglePin}
        />
      ),
    [state, unread, live, alarmMuted, update, pinned, openPanel, togglePanel, togglePin],
  );

  const flipAutostart = async () => {
    store.set({ autoStart: await toggleAutostart(store.get().autoStart) });
  };

  let screen: ComponentChildren;
  if (values.updating) {
    screen = (
      <>
        <MinimalBar />
        <div class="connecting muted">{updatingText(values.update?.version, values.updateProgress)}</div>
      </>
    );
  } else if (values.signedIn && state) {
    screen = (
      <>
        {bar}
        {openPanel && (
          <div class="expand" ref={expand} tabIndex={-1}>
            {values.frameError !== null && <div class="banner err">{values.frameError}</div>}
            <Fragment key={openPanel}>
              {panelFor(openPanel, {
                state,
                values,
                refresh,
                clearUnread: () => store.set({ unread: 0 }),
                setMuted: props.onSetMuted ?? ((alarmMuted) => store.set({ alarmMuted })),
                toggleAutostart: () => void flipAutostart(),
                logout: () => session.logout(),
                installUpdate: () => void installUpdate(store),
              })}
            </Fragment>
          </div>
        )}
      </>
    );
  } else if (values.signedIn) {
    screen = (
      <>
        <MinimalBar />
        <div class="connecting muted">{values.frameError ?? 'Connecting…'}</div>
      </>
    );
  } else {
    screen = (
      <LoginView
        signIn={(email, code) => session.signIn(email, code)}
        onDone={() => session.enter()}
      />
    );
  }

  return (
    <div class="shell" ref={outer}>
      {ringer}
      {screen}
    </div>
  );
}

/** What the frame draws; the alarm and refresh trackers change without redrawing it. */
function drawnValues(values: FrameValues) {
  const { ringing, queued, inFlight, lastGold, ...drawn } = values;
  return drawn;
}

export function updatingText(version: string | undefined, progress: number | null): string {
  const to = version ? ` to v${version}` : '';
  const percent = progress === null ? '' : ` ${progress}%`;
  return `Updating${to}…${percent}`;
}

/** Keeps the window exactly as tall as the outer element, for the life of the view. */
function useWindowHeight(outer: { current: HTMLElement | null }): void {
  useLayoutEffect(() => {
    const element = outer.current;
    if (!element) return undefined;
    let last = -1;
    const fit = () => {
      const height = element.getBoundingClientRect().height;
      if (height === last) return;
      last = height;
      void fitWindowHeight(height);
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(fit);
    observer.observe(element, { box: 'border-box' });
    return () => observer.disconnect();
  }, []);
}
