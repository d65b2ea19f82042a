// What the rest of the view layer uses of the alarms: the scheduler that rings them, the ringer
// bar over the frame and the alarms panel. Everything else in this folder is its own business.
export { AlarmRinger, type AlarmRingerProps } from './AlarmRinger';
export { AlarmsPanel, type AlarmsPanelProps } from './AlarmsPanel';
export { AlarmScheduler } from './scheduler';
