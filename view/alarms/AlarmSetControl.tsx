import { useEffect, useRef, useState } from 'preact/hooks';
import { useBackend } from '../hooks/backend';
import { type ArmResult, armAlarm } from './arm';
import type { TimerEntry } from './timers';

export interface AlarmSetControlProps {
  timer: TimerEntry;
  /** Called after every attempt, whatever its outcome. */
  onArmed(): void;
}

const LEAD_CHOICES = [
  { text: 'At completion', leadMinutes: 0 },
  { text: '1 min before', leadMinutes: 1 },
  { text: '5 min before', leadMinutes: 5 },
] as const;

const MESSAGE_MS = 2500;

function outcomeText(result: ArmResult): string {
  if (result.ok) return 'Alarm set';
  return result.reason === 'passed' ? 'Too soon' : 'Failed';
}

/** The bell button of a timer row, with its menu of lead times and a short-lived outcome. */
export function AlarmSetControl({ timer, onArmed }: AlarmSetControlProps) {
  const backend = useBackend();
  const [open, setOpen] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const clearing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  useEffect(
    () => () => {
      mounted.current = false;
      if (clearing.current !== null) clearTimeout(clearing.current);
    },
    [],
  );

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: MouseEvent) => {
      if (event.target instanceof Node && root.current?.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside, true);
    return () => document.removeEventListener('mousedown', closeOutside, true);
  }, [open]);

  const toggle = () => {
    setMessage(null);
    setOpen((wasOpen) => !wasOpen);
  };

  const choose = async (leadMinutes: number) => {
    setOpen(false);
    const result = await armAlarm(backend, timer, leadMinutes);
    if (!mounted.current) return;
    setMessage(outcomeText(result));
    onArmed();
    if (clearing.current !== null) clearTimeout(clearing.current);
    clearing.current = setTimeout(() => {
      clearing.current = null;
      setMessage(null);
    }, MESSAGE_MS);
  };

  return (
    <div class="alarm-set" ref={root}>
      <button type="button" class="ghost tiny" title="Set an alarm for this timer" onClick={toggle}>
        🔔+
      </button>
      {open && (
        <div class="alarm-set-menu" role="menu">
          {LEAD_CHOICES.map(({ text, leadMinutes }) => (
            <button
              type="button"
              class="alarm-set-opt"
              role="menuitem"
              key={leadMinutes}
              onClick={() => void choose(leadMinutes)}
            >
              {text}
            </button>
          ))}
        </div>
      )}
      {!open && message !== null && (
        <div class="alarm-set-msg" role="status">
          {message}
        </div>
      )}
    </div>
  );
}
