import { hideToTray } from '../shell/window';

/** Drag handle, title and hide button: the bar of every screen without a pilot state. */
export function MinimalBar() {
  return (
    <div class="bar">
      <span class="grip" title="Drag to move" data-drag-region="true">
        ⠿
      </span>
      <span class="bar-stat label muted" data-drag-region="true">
        Starvane Companion
      </span>
      <button type="button" class="win-ctrl" title="Hide to tray" onClick={() => void hideToTray()}>
        ✕
      </button>
    </div>
  );
}
