import type { Alarm } from '../client/records';

export interface RingerBarProps {
  alarm: Alarm;
  /** How many alarms wait behind this one. */
  queued: number;
  onSnooze(): void;
  onDismiss(): void;
}

/** The strip at the very top of the window while an alarm rings. */
export function RingerBar({ alarm, queued, onSnooze, onDismiss }: RingerBarProps) {
  return (
    <div class="alarm-ringer" role="alert">
      <div class="alarm-ring-info">
        <span class="alarm-ring-icon" aria-hidden="true">
          ⏰
        </span>
        <span class="alarm-ring-label">{String(alarm.label ?? '')}</span>
        {queued > 0 && (
          <span class="alarm-ring-more" title={`${queued} more waiting`}>
            +{queued}
          </span>
        )}
      </div>
      <div class="alarm-ring-actions">
        <button type="button" class="alarm-snooze" onClick={onSnooze}>
          Snooze 5m
        </button>
        <button type="button" class="alarm-dismiss" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </div>
  );
}
