// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { EventsReply, GameEvent } from '../client/records';
import { type FakeBridge, installBridge, removeBridge } from '../test/fakeBridge';
import { type FakeBackend, deferred, fakeBackend, renderWith } from '../test/panelHarness';
import { EventsPanel, canMarkAllRead } from './EventsPanel';

const NOW = Date.parse('2030-01-01T12:00:00Z');
const event = (id: number, read: boolean, description = `Event ${id}`, minutesAgo = 5): GameEvent => ({
  id,
  description,
  read,
  date_added: new Date(NOW - minutesAgo * 60_000).toISOString(),
});

let backend: FakeBackend;
let bridge: FakeBridge;
const onCleared = vi.fn();
const onChanged = vi.fn(async () => {});

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  bridge = installBridge();
  backend = fakeBackend();
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.useRealTimers();
  onCleared.mockClear();
  onChanged.mockClear();
});

function show(unread: number, ...pages: (EventsReply | Promise<EventsReply>)[]) {
  for (const page of pages) backend.getEvents.mockReturnValueOnce(Promise.resolve(page));
  return renderWith(backend, <EventsPanel unread={unread} onCleared={onCleared} onChanged={onChanged} />);
}

const markButton = () => screen.getByRole('button', { name: /Mark all read|…/ }) as HTMLButtonElement;
const rowClasses = () => [...document.querySelectorAll('.event-row')].map((e) => e.className);

test.each<[number, boolean[], boolean]>([
  [3, [true, true], true],
  [0, [true, false], true],
  [0, [true, true], false],
  [0, [], false],
])('unread %i with events read %j: marking enabled %s', (unread, reads, enabled) => {
  expect(canMarkAllRead(unread, reads.map((read, i) => event(i, read)))).toBe(enabled);
});

describe('the list', () => {
  test('rows show formatted descriptions without active parts, unread marks and ages', async () => {
    show(1, {
      events: [
        event(
          1,
          false,
          '<b>Arrived</b> at <a href="https://starvane.example/k" onclick="steal()">Kepler</a>' +
            '<script>steal()</script>',
          90,
        ),
        event(2, true, 'Income<img src=x onerror="steal()">', 3 * 24 * 60),
      ],
    });
    expect(screen.getByText('Loading events…')).toBeTruthy();
    await screen.findByText('Arrived');
    expect(rowClasses()).toEqual(['event-row unread', 'event-row']);
    const [first, second] = [...document.querySelectorAll('.event-desc')];
    expect(first?.innerHTML).toBe(
      '<b>Arrived</b> at ' +
        '<a href="https://starvane.example/k" target="_blank" rel="noopener noreferrer">Kepler</a>',
    );
    expect(second?.innerHTML).toBe('Income');
    expect([...document.querySelectorAll('.event-row .tiny')].map((e) => e.textContent)).toEqual([
      '1h ago',
      '3d ago',
    ]);
  });

  test('a link opens in the default browser, never in the companion window', async () => {
    show(0, { events: [event(1, true, 'See <a href="https://starvane.example/news">news</a>')] });
    const link = await screen.findByText('news');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await vi.waitFor(() =>
      expect(bridge.calls).toContainEqual({
        cmd: 'plugin:opener|open_url',
        args: { url: 'https://starvane.example/news' },
      }),
    );
  });

  test('an empty first page says so, with nothing to mark', async () => {
    show(0, { events: [] });
    expect(await screen.findByText('No events yet.')).toBeTruthy();
    expect(markButton().disabled).toBe(true);
  });

  test.each([
    [new Error('Request failed (502)'), 'Request failed (502)'],
    ['connection refused', 'Could not load events'],
  ])('a failed load shows the head and the banner only: %#', async (reason, shown) => {
    backend.getEvents.mockRejectedValueOnce(reason);
    show(2);
    expect((await screen.findByText(shown)).className).toBe('banner err');
    expect(markButton().disabled).toBe(false);
    expect(document.querySelectorAll('.event-row, .empty')).toHaveLength(0);
  });
});

describe('"Mark all read"', () => {
  test('clears the badge first, marks the rows, reloads, then asks for a refresh', async () => {
    const reload = deferred<EventsReply>();
    show(2, { events: [event(1, false), event(2, false)] }, reload.promise);
    await screen.findByText('Event 1');
    const marked = deferred();
    backend.markEventsRead.mockReturnValue(marked.promise);
    fireEvent.click(markButton());
    expect([markButton().textContent, markButton().disabled]).toEqual(['…', true]);
    expect(onCleared).not.toHaveBeenCalled();

    await act(async () => marked.resolve({}));
    expect(onCleared).toHaveBeenCalledOnce();
    expect(backend.getEvents).toHaveBeenCalledTimes(2);
    expect(rowClasses()).toEqual(['event-row', 'event-row']);
    expect(onChanged).not.toHaveBeenCalled();

    await act(async () => reload.resolve({ events: [event(3, false, 'News'), event(1, true)] }));
    await vi.waitFor(() => expect(onChanged).toHaveBeenCalledOnce());
    expect(rowClasses()).toEqual(['event-row unread', 'event-row']);
    await vi.waitFor(() => expect(markButton().textContent).toBe('Mark all read'));
  });

  test.each([
    [new Error('Too many requests'), 'Too many requests'],
    [new Error(''), 'Failed'],
  ])('a refusal shows its reason and leaves the rows unread: %#', async (reason, shown) => {
    show(1, { events: [event(1, false)] });
    await screen.findByText('Event 1');
    backend.markEventsRead.mockRejectedValue(reason);
    fireEvent.click(markButton());
    expect((await screen.findByText(shown)).className).toBe('banner err');
    expect(rowClasses()).toEqual(['event-row unread']);
    expect(onCleared).not.toHaveBeenCalled();
    expect(markButton().disabled).toBe(false);
  });
});
