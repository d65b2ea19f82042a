import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Destination, PlayerState } from '../client/records';
import { type FakeBackend, deferred, fakeBackend, pilot, renderWith } from '../test/panelHarness';
import { FlyPanel } from './FlyPanel';

const kepler: Destination = {
  id: 3,
  name: 'Kepler Relay',
  tier_seconds: { tier_1: 480, tier_2: 240, tier_3: 90, tier_4: 30 },
  standard_gold_cost: 120,
};
const oort: Destination = {
  id: 'oort',
  name: 'Oort Lantern',
  tier_seconds: { tier_1: 3600, tier_2: 1500, tier_3: 600, tier_4: 150 },
  standard_gold_cost: 6000,
};
const eligibility = {
  tier_2_light_speed: true,
  tier_2_upgrade_name: 'Lumen Drive',
  tier_3_item_owned: false,
  tier_3_item_name: 'Slipstream Coil',
  tier_4_item_consumed: false,
  tier_4_item_name: null,
};

let backend: FakeBackend;
const onChanged = vi.fn(async () => {});

beforeEach(() => {
  backend = fakeBackend();
  backend.getDestinations.mockResolvedValue({ destinations: [kepler, oort], eligibility });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  onChanged.mockClear();
});

function show(state: PlayerState) {
  return renderWith(backend, <FlyPanel state={state} onChanged={onChanged} />);
}

const rowText = (name: string) =>
  screen.getByText(name).parentElement?.querySelector('.muted')?.textContent;
const flyButton = (name: string) =>
  screen.getByRole('button', { name: `Fly to ${name}` }) as HTMLButtonElement;

describe('the destination list', () => {
  test('chips show the open and locked tiers; choosing one changes every travel time', async () => {
    show(pilot({ gold: 6000 }));
    await screen.findByText('Kepler Relay');
    const chips = [...document.querySelectorAll<HTMLButtonElement>('.tier-row .chip')];
    expect(chips.map((c) => [c.textContent, c.className, c.disabled, c.title])).toEqual([
      ['T1', 'chip on', false, 'Speed tier 1'],
      ['T2', 'chip', false, 'Speed tier 2'],
      ['🔒T3', 'chip locked', true, 'Requires Slipstream Coil'],
      ['🔒T4', 'chip locked', true, 'Requires a consumable speed item'],
    ]);
    expect(rowText('Kepler Relay')).toBe('8m 00s · 120 gold');
    fireEvent.click(chips[1]!);
    expect(chips[1]!.className).toBe('chip on');
    expect(rowText('Kepler Relay')).toBe('4m 00s · 120 gold');
    expect(rowText('Oort Lantern')).toBe('25m 00s · 6,000 gold');
  });

  test('a flight costing exactly the gold held can be bought; one gold more cannot', async () => {
    show(pilot({ gold: 120 }));
    await screen.findByText('Kepler Relay');
    expect([flyButton('Kepler Relay').disabled, flyButton('Kepler Relay').title]).toEqual([false, '']);
    expect([flyButton('Oort Lantern').disabled, flyButton('Oort Lantern').title]).toEqual([
      true,
      'Not enough gold',
    ]);
  });

  test('an empty list says so under the tier row', async () => {
    backend.getDestinations.mockResolvedValue({ destinations: [], eligibility: null });
    show(pilot());
    expect((await screen.findByText('No destinations available.')).previousElementSibling?.className).toBe(
      'tier-row',
    );
    expect(document.querySelectorAll('.chip.locked')).toHaveLength(0);
  });

  test('departing disables only its own row and asks for a refresh once accepted', async () => {
    const departure = deferred();
    backend.depart.mockReturnValue(departure.promise);
    show(pilot({ gold: 9000 }));
    await screen.findByText('Kepler Relay');
    fireEvent.click(screen.getByText('T2'));
    fireEvent.click(flyButton('Kepler Relay'));
    expect(backend.depart).toHaveBeenCalledWith(3, 2);
    expect([flyButton('Kepler Relay').disabled, flyButton('Kepler Relay').textContent]).toEqual([true, '…']);
    expect(flyButton('Oort Lantern').disabled).toBe(false);
    expect(onChanged).not.toHaveBeenCalled();
    await act(async () => departure.resolve({}));
    await vi.waitFor(() => expect(flyButton('Kepler Relay').textContent).toBe('Fly'));
    expect(onChanged).toHaveBeenCalledOnce();
  });

  test.each([
    [new Error('Gas cooldown: 4m 10s left'), 'Gas cooldown: 4m 10s left'],
    [new Error(''), 'Action failed'],
    ['bridge refused', 'Action failed'],
  ])('a refused departure shows the reason: %#', async (reason, shown) => {
    backend.depart.mockRejectedValue(reason);
    show(pilot({ gold: 9000 }));
    await screen.findByText('Kepler Relay');
    fireEvent.click(flyButton('Kepler Relay'));
    expect((await screen.findByText(shown)).className).toBe('banner err');
    expect(onChanged).not.toHaveBeenCalled();
    expect(flyButton('Kepler Relay').disabled).toBe(false);
  });

  test.each([
    [new Error('Request failed (503)'), 'Request failed (503)'],
    ['connection refused', 'Could not load destinations'],
  ])('a failed load shows only the banner: %#', async (reason, shown) => {
    backend.getDestinations.mockRejectedValue(reason);
    show(pilot());
    const banner = await screen.findByText(shown);
    expect(banner.parentElement?.children).toHaveLength(1);
  });

  test('the list is loaded once per opening, whatever the state does', async () => {
    const view = show(pilot());
    await screen.findByText('Kepler Relay');
    view.rerender(<FlyPanel state={pilot({ gold: 5 })} onChanged={onChanged} />);
    expect(backend.getDestinations).toHaveBeenCalledOnce();
  });
});

describe('in flight and docked', () => {
  const flying = (direction: string, destinationName: string | null): PlayerState =>
    pilot({
      status: 'Traveling',
      flight: { arriveAt: '2030-01-01T00:01:05Z', direction, destinationName },
    });

  test.each([
    ['outbound', 'Kepler Relay', 'In transit to Kepler Relay'],
    ['return', 'Kepler Relay', 'Returning to home station'],
  ])('the travel hero counts down a %s flight', (direction, name, label) => {
    vi.useFakeTimers({ now: Date.parse('2030-01-01T00:00:00Z') });
    show(flying(direction, name));
    expect(document.querySelector('.travel-label')?.textContent).toBe(label);
    expect(document.querySelector('.travel-clock')?.textContent).toBe('1m 05s');
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(document.querySelector('.travel-clock')?.textContent).toBe('1m 03s');
    act(() => {
      vi.advanceTimersByTime(120_000);
    });
    expect(document.querySelector('.travel-clock')?.textContent).toBe('0s');
  });

  test('docked at a destination offers the way home, busy while it departs', async () => {
    const leaving = deferred();
    backend.returnHome.mockReturnValueOnce(leaving.promise).mockRejectedValueOnce(new Error('In repair'));
    show(pilot({ location: { type: 'destination', name: 'Kepler Relay', shopId: 'kepler-relay' } }));
    expect(document.querySelector('.dock-card .ship-name')?.textContent).toBe('Kepler Relay');
    const button = screen.getByRole('button', { name: 'Return to home station' }) as HTMLButtonElement;
    fireEvent.click(button);
    expect([button.textContent, button.disabled]).toEqual(['Departing…', true]);
    await act(async () => leaving.resolve({}));
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(onChanged).toHaveBeenCalledOnce();
    fireEvent.click(button);
    expect((await screen.findByText('In repair')).parentElement?.className).toBe('dock-card');
    expect([button.textContent, button.disabled]).toEqual(['Return to home station', false]);
  });
});
