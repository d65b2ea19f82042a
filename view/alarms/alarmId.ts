// Alarm ids depend only on the timer and the moment, so arming the same timer with the same lead
// again replaces the stored alarm instead of adding a second one.

const ID_RANGE = 2_000_000_000;

/** The 31-multiplier string hash of "key:fireAt", folded into 0 to 1,999,999,999. */
export function alarmIdFor(key: string, fireAt: number): number {
  const text = `${key}:${Math.trunc(fireAt)}`;
  let h = 0;
  for (let i = 0; i < text.length; i++) {
    h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  }
  // A double holds |−2³¹| exactly, so the lowest hash folds like any other.
  return Math.abs(h) % ID_RANGE;
}
