import { describe, expect, test } from 'vitest';
import type { Eligibility, SpeedTier } from '../client/records';
import { type FlyFace, type FlyFaceInputs, flyFace, lockReason } from './fly';

const locked: Eligibility = {
  tier_2_light_speed: false,
  tier_2_upgrade_name: 'Lumen Drive',
  tier_3_item_owned: false,
  tier_3_item_name: 'Slipstream Coil',
  tier_4_item_consumed: false,
  tier_4_item_name: 'Fold Charge',
};
const unnamed: Eligibility = {
  ...locked,
  tier_2_upgrade_name: null,
  tier_3_item_name: null,
  tier_4_item_name: '',
};
const open: Eligibility = {
  ...locked,
  tier_2_light_speed: true,
  tier_3_item_owned: true,
  tier_4_item_consumed: true,
};

describe('lockReason', () => {
  test.each<[string, Eligibility | null, SpeedTier, string | null]>([
    ['no record', null, 2, null],
    ['no record', null, 4, null],
    ['locked', locked, 1, null],
    ['locked', locked, 2, 'Requires Lumen Drive'],
    ['locked', locked, 3, 'Requires Slipstream Coil'],
    ['locked', locked, 4, 'Requires Fold Charge'],
    ['unnamed', unnamed, 2, 'Requires a light-speed drive'],
    ['unnamed', unnamed, 3, 'Requires a speed item'],
    ['unnamed', unnamed, 4, 'Requires a consumable speed item'],
    ['open', open, 2, null],
    ['open', open, 3, null],
    ['open', open, 4, null],
  ])('%s, tier %i: %s', (_, eligibility, tier, reason) => {
    expect(lockReason(tier, eligibility)).toBe(reason);
  });
});

describe('flyFace', () => {
  const base: FlyFaceInputs = {
    inFlight: false,
    countdown: null,
    locationType: 'home',
    loaded: false,
    loadFailed: false,
  };
  test.each<[Partial<FlyFaceInputs>, FlyFace]>([
    [{ inFlight: true, countdown: 0, locationType: 'destination', loaded: true }, 'travel'],
    // A flight whose arrival cannot be read falls through to where the pilot is.
    [{ inFlight: true, countdown: null, locationType: 'destination' }, 'dock'],
    [{ locationType: 'destination', loaded: true }, 'dock'],
    [{ locationType: 'space', loaded: true, loadFailed: true }, 'list'],
    [{ loadFailed: true }, 'failed'],
    [{}, 'loading'],
  ])('%j shows the %s face', (inputs, face) => {
    expect(flyFace({ ...base, ...inputs })).toBe(face);
  });
});
