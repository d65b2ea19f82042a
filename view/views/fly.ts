// The fly panel's rules: which speed tiers are open, and which face the panel shows.
import type { Destination, Eligibility, SpeedTier } from '../client/records';

export const SPEED_TIERS: readonly SpeedTier[] = [1, 2, 3, 4];

/** Why a tier is locked, or null when it is open. Without an eligibility record all are open. */
export function lockReason(
  tier: SpeedTier,
  eligibility: Eligibility | null | undefined,
): string | null {
  if (!eligibility) return null;
  switch (tier) {
    case 1:
      return null;
    case 2:
      return eligibility.tier_2_light_speed
        ? null
        : `Requires ${eligibility.tier_2_upgrade_name || 'a light-speed drive'}`;
    case 3:
      return eligibility.tier_3_item_owned
        ? null
        : `Requires ${eligibility.tier_3_item_name || 'a speed item'}`;
    case 4:
      return eligibility.tier_4_item_consumed
        ? null
        : `Requires ${eligibility.tier_4_item_name || 'a consumable speed item'}`;
  }
}

export function travelSeconds(destination: Destination, tier: SpeedTier): number {
  return destination.tier_seconds[`tier_${tier}`];
}

export type FlyFace = 'travel' | 'dock' | 'list' | 'failed' | 'loading';

export interface FlyFaceInputs {
  inFlight: boolean;
  countdown: number | null;
  locationType: string;
  loaded: boolean;
  loadFailed: boolean;
}

/** First match wins; chosen afresh at every draw. */
export function flyFace(inputs: FlyFaceInputs): FlyFace {
  const { inFlight, countdown, locationType, loaded, loadFailed } = inputs;
  if (inFlight && countdown !== null) return 'travel';
  if (locationType === 'destination') return 'dock';
  if (loaded) return 'list';
  if (loadFailed) return 'failed';
  return 'loading';
}
