// The page as a player meets it: finding things, clicking and typing through the driver (real
// pointer and key events, not synthetic page events), and signing in through the login view.
import { demoAccount } from './backend.js';
import { until } from './processes.js';
import type { Box } from './screen.js';
import type { WebDriverSession } from './webdriver.js';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export interface PageUi {
  click: (css: string) => Promise<void>;
  type: (css: string, text: string) => Promise<void>;
  // The element's text, or null while there is none.
  text: (css: string) => Promise<string | null>;
  property: <T>(css: string, name: string) => Promise<T | null>;
  shown: (css: string, what?: string) => Promise<true>;
  gone: (css: string, what?: string, timeoutMs?: number) => Promise<true>;
  reads: (css: string, expected: string) => Promise<true>;
  // The element's box in the viewport, in CSS pixels.
  box: (css: string) => Promise<Box>;
  hovered: (css: string) => Promise<boolean>;
  // Moves the driver's pointer to a point of the viewport.
  pointerTo: (x: number, y: number) => Promise<void>;
}

export function pageUi(page: WebDriverSession): PageUi {
  const element = async (css: string) => {
    const found = await page.command('POST', '/element', { using: 'css selector', value: css });
    return (found as Record<string, string>)[ELEMENT]!;
  };
  const text = (css: string) =>
    page.execute<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', css);
  return {
    click: async (css) => void (await page.command('POST', `/element/${await element(css)}/click`, {})),
    type: async (css, value) => void (await page.command('POST', `/element/${await element(css)}/value`, { text: value })),
    text,
    property: (css, name) =>
      page.execute('return document.querySelector(arguments[0])?.[arguments[1]] ?? null', css, name),
    shown: (css, what = css) => until(async () => ((await text(css)) === null ? undefined : true), what),
    gone: (css, what = `${css} to go`, timeoutMs) =>
      until(async () => ((await text(css)) === null ? true : undefined), what, timeoutMs),
    reads: (css, expected) =>
      until(async () => ((await text(css)) === expected ? true : undefined), `${css} to read ${expected}`),
    box: (css) => page.execute<Box>('return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()', css),
    hovered: (css) => page.execute<boolean>('return document.querySelector(arguments[0]).matches(":hover")', css),
    pointerTo: async (x, y) =>
      void (await page.command('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: 'viewport', x, y }] }],
      })),
  };
}

// Types the two texts as given into the login view and submits; resolves once the full bar shows.
export async function signIn(page: WebDriverSession, email = demoAccount.email, code = demoAccount.code): Promise<void> {
  const ui = pageUi(page);
  await ui.shown('input[type="email"]', 'the login view');
  await ui.type('input[type="email"]', email);
  await ui.type('input[placeholder="Companion Code"]', code);
  await ui.click('button[type="submit"]');
  await ui.shown('.bar-gold', 'the bar after signing in');
}
