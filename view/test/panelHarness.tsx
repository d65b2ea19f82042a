// What the panel tests share: a pilot to draw, a backend whose every operation a test controls,
// and the provider that hands it to the panels.
import { render } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { type Mock, vi } from 'vitest';
import type { PlayerState } from '../client/records';
import { BackendContext, type PanelBackend } from '../hooks/backend';

export function pilot(overrides: Partial<PlayerState> = {}): PlayerState {
  return {
    name: 'Kestrel',
    gold: 1000,
    status: 'Idle',
    playerId: 7,
    location: { type: 'home', name: 'Meridian' },
    flight: null,
    ship: { name: 'Dawn Skiff', cargoMax: 40, cargoUsed: 8 },
    stats: {},
    ...overrides,
  };
}

const OPERATIONS = [
  'getDestinations',
  'depart',
  'returnHome',
  'getShops',
  'getShop',
  'buyItem',
  'sellItem',
  'getEvents',
  'markEventsRead',
  'getAlarms',
  'putAlarm',
  'deleteAlarm',
] as const satisfies readonly (keyof PanelBackend)[];

export type FakeBackend = { [K in keyof PanelBackend]: Mock<PanelBackend[K]> };

/** Every operation fails unless the test says otherwise, so an unexpected call shows. */
export function fakeBackend(): FakeBackend {
  const backend = {} as Record<string, Mock>;
  for (const name of OPERATIONS) {
    backend[name] = vi.fn(() => Promise.reject(new Error(`unexpected ${name}`)));
  }
  return backend as FakeBackend;
}

export function renderWith(backend: FakeBackend, ui: ComponentChildren) {
  const wrap = (children: ComponentChildren) => (
    <BackendContext.Provider value={backend}>{children}</BackendContext.Provider>
  );
  const view = render(wrap(ui));
  return { ...view, rerender: (next: ComponentChildren) => view.rerender(wrap(next)) };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let settle!: Pick<Deferred<T>, 'resolve' | 'reject'>;
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}
