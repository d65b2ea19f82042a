import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, expect, test, vi } from 'vitest';
import type { UpdateOffer } from '../client/frameState';
import { MenuPanel, type MenuPanelProps } from './MenuPanel';

afterEach(cleanup);

function show(props: Partial<MenuPanelProps> = {}) {
  const handlers = {
    onInstallUpdate: vi.fn(),
    onToggleAutostart: vi.fn(),
    onRefresh: vi.fn(async () => {}),
    onLogout: vi.fn(),
  };
  const view = render(<MenuPanel update={null} autoStart={false} {...handlers} {...props} />);
  return { ...view, ...handlers };
}

const offer = (notes: string | null): UpdateOffer => ({ version: '0.3.0', notes, install: async () => {} });

test('without an offer the panel starts with the launch-at-startup box', () => {
  show();
  expect(document.querySelector('.panel')?.firstElementChild?.className).toBe('autostart muted small');
  expect(document.querySelector('.update-card')).toBeNull();
});

test.each([
  [null, null],
  ['Faster docking.\n\n  Fixed the   tray text.', 'Faster docking.\n\n  Fixed the   tray text.'],
])('an offer with notes %j shows them as written', (notes, shown) => {
  const { onInstallUpdate } = show({ update: offer(notes) });
  const card = document.querySelector('.update-card');
  expect(card?.firstElementChild?.textContent).toBe('Update 0.3.0 available');
  expect(card?.querySelector('b')?.textContent).toBe('0.3.0');
  expect(card?.querySelector('.notes')?.textContent ?? null).toBe(shown);
  fireEvent.click(screen.getByRole('button', { name: 'Install & restart' }));
  expect(onInstallUpdate).toHaveBeenCalledOnce();
});

test('the box shows the registration as read back, not the click', () => {
  const { onToggleAutostart, rerender } = show();
  const box = screen.getByRole('checkbox', { name: 'Launch on system startup' }) as HTMLInputElement;
  fireEvent.click(box);
  expect(onToggleAutostart).toHaveBeenCalledOnce();
  expect(box.checked).toBe(false);
  rerender(
    <MenuPanel
      update={null}
      autoStart={true}
      onInstallUpdate={vi.fn()}
      onToggleAutostart={onToggleAutostart}
      onRefresh={vi.fn(async () => {})}
      onLogout={vi.fn()}
    />,
  );
  expect(box.checked).toBe(true);
});

test('"Refresh" and "Log out" hand over to the frame', () => {
  const { onRefresh, onLogout } = show();
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  fireEvent.click(screen.getByRole('button', { name: 'Log out' }));
  expect([onRefresh.mock.calls.length, onLogout.mock.calls.length]).toEqual([1, 1]);
});
