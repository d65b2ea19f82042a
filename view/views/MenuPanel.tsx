import type { UpdateOffer } from '../client/frameState';

export interface MenuPanelProps {
  update: UpdateOffer | null;
  autoStart: boolean;
  onInstallUpdate(): void;
  onToggleAutostart(): void;
  onRefresh(): Promise<void>;
  onLogout(): void;
}

export function MenuPanel(props: MenuPanelProps) {
  const { update, autoStart } = props;
  return (
    <div class="panel">
      {update && (
        <div class="update-card">
          <div class="small">
            Update <b>{update.version}</b> available
          </div>
          {update.notes && <div class="muted tiny notes">{update.notes}</div>}
          <button type="button" onClick={props.onInstallUpdate}>
            Install &amp; restart
          </button>
        </div>
      )}
      <label class="autostart muted small">
        <input
          type="checkbox"
          checked={autoStart}
          onChange={(event) => {
            // The box shows the registration as read back, never the click itself.
            event.currentTarget.checked = autoStart;
            props.onToggleAutostart();
          }}
        />
        Launch on system startup
      </label>
      <div class="dash-foot">
        <button type="button" class="ghost" onClick={() => void props.onRefresh()}>
          Refresh
        </button>
        <button type="button" class="ghost" onClick={props.onLogout}>
          Log out
        </button>
      </div>
    </div>
  );
}
