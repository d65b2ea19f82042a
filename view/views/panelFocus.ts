// Keyboard reach for the expanded area: the panel that opens takes the focus, Escape closes it
// and hands the focus back to whatever held it before, usually the bar button that opened it.
import { useLayoutEffect } from 'preact/hooks';

export function usePanelFocus(
  area: { current: HTMLElement | null },
  openKey: string | null,
  close: () => void,
): void {
  useLayoutEffect(() => {
    if (openKey === null) return undefined;
    const before = document.activeElement;
    area.current?.focus({ preventScroll: true });
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      close();
      if (before instanceof HTMLElement && before.isConnected) {
        before.focus({ preventScroll: true });
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [openKey]);
}
