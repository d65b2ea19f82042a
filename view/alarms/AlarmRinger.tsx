import type { FrameStore } from '../client/frameState';
import { useStore } from '../hooks/useStore';
import { RingerBar } from './RingerBar';
import type { AlarmScheduler } from './scheduler';

export interface AlarmRingerProps {
  store: FrameStore;
  scheduler: Pick<AlarmScheduler, 'snooze' | 'dismiss'>;
}

/** The ringer bar for whatever the scheduler has ringing; nothing while all is quiet. */
export function AlarmRinger({ store, scheduler }: AlarmRingerProps) {
  const { ringing, queued } = useStore(store, ({ ringing, queued }) => ({ ringing, queued }));
  if (!ringing) return null;
  return (
    <RingerBar
      alarm={ringing}
      queued={queued}
      onSnooze={() => scheduler.snooze()}
      onDismiss={() => scheduler.dismiss()}
    />
  );
}
