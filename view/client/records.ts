// The backend's JSON records, member names exactly as they travel. Replies are used as parsed;
// members not listed here are ignored, except in an Alarm, which goes back whole when snoozed.

/** Identifiers are opaque: compared, used as keys and written back unchanged. */
export type Id = number | string;

/** Milliseconds since 1970-01-01T00:00:00Z. */
export type EpochMs = number;

/** ISO 8601 date-time text. */
export type DateTimeText = string;

export interface PlayerState {
  name: string;
  gold: number;
  platinum?: number | null;
  spice?: number | null;
  bonds?: number | null;
  status: string;
  playerId?: Id | null;
  location: PlayerLocation;
  flight?: PlayerFlight | null;
  ship: PlayerShip;
  stats: PlayerStats;
  cooldowns?: PlayerCooldowns | null;
}

export interface PlayerLocation {
  /** "destination" when docked at a remote destination; anything else is the home base. */
  type: string;
  name?: string | null;
  shopId?: Id | null;
}

export interface PlayerFlight {
  arriveAt: DateTimeText;
  /** "return" for a flight home; anything else is outbound. */
  direction: string;
  destinationName?: string | null;
}

export interface PlayerShip {
  name?: string | null;
  cargoMax?: number | null;
  cargoUsed?: number | null;
}

export interface PlayerStats {
  hull?: number | null;
  hullMax?: number | null;
  hullPerMin?: number | null;
  concentration?: number | null;
  concentrationMax?: number | null;
  concentrationPerMin?: number | null;
  morale?: number | null;
  moraleMax?: number | null;
  moralePerMin?: number | null;
}

export interface PlayerCooldowns {
  gas?: EpochMs | null;
  booster?: EpochMs | null;
}

export interface TierSeconds {
  tier_1: number;
  tier_2: number;
  tier_3: number;
  tier_4: number;
}

export interface Destination {
  id: Id;
  name: string;
  tier_seconds: TierSeconds;
  standard_gold_cost: number;
}

export interface Eligibility {
  tier_2_light_speed: boolean;
  tier_2_upgrade_name: string | null;
  tier_3_item_owned: boolean;
  tier_3_item_name: string | null;
  tier_4_item_consumed: boolean;
  tier_4_item_name: string | null;
}

export interface DestinationsReply {
  destinations: Destination[];
  eligibility: Eligibility | null;
}

export interface StationSummary {
  id: Id;
  name: string;
  description?: string | null;
}

export interface ShopBuyEntry {
  id: Id;
  item_name: string;
  /** What the pilot pays per unit (the station sells). */
  sell_price: number | null;
  stock_qty: number | null;
}

export interface ShopSellEntry {
  id: Id;
  item_name: string;
  /** What the pilot receives per unit (the station buys). */
  buy_price: number | null;
}

export interface StationShop {
  id: Id;
  name: string | null;
  buyItems: ShopBuyEntry[];
  sellItems: ShopSellEntry[];
}

export interface GameEvent {
  id: Id;
  /** A markup fragment. */
  description: string;
  date_added: DateTimeText;
  read: boolean;
}

export interface EventsReply {
  events: GameEvent[];
}

/** Members in the order the companion writes them when it arms an alarm. */
export interface Alarm {
  id: number;
  key: string;
  label: string;
  fireAt: EpochMs;
  endsAtMs: EpochMs;
  leadMinutes: number;
  mode: string;
  createdAt: EpochMs;
  /** Members the companion does not know travel back unchanged. */
  [member: string]: unknown;
}

export interface LoginReply {
  token: string;
}

export type SpeedTier = 1 | 2 | 3 | 4;
