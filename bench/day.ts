// A day of play, compressed: what a player and the game do to the companion over a day, each at
// `rate` times the pace assumed for a day from login to logout. The page's own timers (the 5 s
// refresh, the 10 s alarm poll, the 1 s alarm tick) keep their real pace; only the player's and
// the game's doings are compressed.
import type { Backend } from '../e2e/harness/backend.js';
import type { Companion } from '../e2e/harness/companion.js';
import type { TrayHost } from '../e2e/harness/fakes.js';
import { until } from '../e2e/harness/processes.js';
import { type PageUi, signIn } from '../e2e/harness/session.js';
import { activate } from '../e2e/fakes/tray-client.mjs';
import type { Desktop } from '../e2e/harness/desktop.js';

export interface DayContext {
  desktop: Desktop;
  backend: Backend;
  companion: Companion;
  tray: TrayHost;
  ui: PageUi;
  /** Reads the 16 MiB body through native fetch. */
  readBigBody(): Promise<void>;
  /** Stores an alarm on the site, as the player's account. */
  putAlarm(alarm: Record<string, unknown>): Promise<void>;
  /** When the last quiet stretch begins (epoch ms): nothing snoozed may ring into it. */
  quietFrom: number;
}

export interface Activity {
  name: string;
  /** How often it happens in a normal day, in seconds. */
  everySeconds: number;
  run(): Promise<void>;
}

const minutes = (n: number) => n * 60;
const PANELS = ['Pilot & ship status', 'Wallet', 'Fly', 'Alarms & cooldowns', 'More'];
const STATUS_TEXTS = ['Cryo Detention', 'Salvaging', null];

/** The toggles of the bar are found by their titles; the menu's title follows a pending update. */
const barButton = (title: string) => `.bar button[title="${title}"]`;

export function dayOfPlay(context: DayContext, rate: number): Activity[] {
  const { backend, companion, ui } = context;
  const control = backend.control;
  let panel = 0;
  let status = 0;
  let flight = 0;
  let alarm = 0;

  const togglePanel = async (title: string) => {
    await ui.click(barButton(title));
  };
  const openTitle = () => companion.page.execute<string | null>('return document.querySelector(".bar button.on")?.title ?? null');
  // An arrival opens the shop in place of whatever was open, at any moment: open until it holds.
  const openPanel = async (title: string) => {
    await until(async () => {
      const open = await openTitle();
      if (open === title) return true;
      await ui.click(barButton(title));
      return undefined;
    }, `the ${title} panel`);
  };
  const closePanels = async () => {
    // A panel the game opened (the shop on arrival) is closed by its own toggle.
    const open = await openTitle();
    if (open) await ui.click(barButton(open));
  };
  const visible = async () => (await companion.invoke<boolean>('plugin:window|is_visible')).value === true;
  const show = async () => {
    if (await visible()) return;
    const item = await context.tray.latest();
    await activate(context.desktop.env, item.service, item.path);
    await until(async () => ((await visible()) ? true : undefined), 'the window to show');
  };

  return [
    {
      name: 'panel opened and closed',
      everySeconds: minutes(2),
      async run() {
        await closePanels();
        const title = PANELS[panel++ % PANELS.length]!;
        await togglePanel(title);
        await ui.shown('.panel', `the ${title} panel`);
        await togglePanel(title);
        await ui.gone('.panel', `the ${title} panel to close`);
      },
    },
    {
      name: 'news arrives',
      everySeconds: minutes(4),
      run: async () => void (await control('POST', 'events', { description: `<b>News</b> of the day, item ${Date.now()}` })),
    },
    {
      name: 'status changes',
      everySeconds: minutes(20),
      run: async () => void (await control('POST', 'player', { status: STATUS_TEXTS[status++ % STATUS_TEXTS.length] })),
    },
    {
      // An eight-minute flight in a normal day; arrival raises the notice and opens the shop.
      name: 'flight',
      everySeconds: minutes(20),
      async run() {
        const destinationId = [3, 7, 12][flight++ % 3];
        await control('POST', 'player', { location: { type: 'home' } });
        await control('POST', 'player', { flight: { destinationId, arriveInMs: Math.round((minutes(8) * 1000) / rate) } });
      },
    },
    {
      name: 'purchase',
      everySeconds: minutes(30),
      async run() {
        await control('POST', 'player', { location: { destinationId: 3 }, gold: 5000, inventory: { 101: 0 } });
        // The bar follows the next refresh; the shop's buttons follow the state it holds.
        await until(async () => {
          const label = (await ui.text('.bar-stat')) ?? '';
          return label.includes('Kepler Relay') && !label.includes('→') ? true : undefined;
        }, 'docked at Kepler Relay');
        await openPanel('Station shop');
        await ui.shown('button[aria-label^="Buy "]:not([disabled])', 'a buyable item');
        await ui.click('button[aria-label^="Buy "]:not([disabled])');
        await until(async () => ((await ui.text('.banner.err')) === null ? true : undefined), 'the purchase');
        await togglePanel('Station shop');
      },
    },
    {
      name: 'events read',
      everySeconds: minutes(30),
      async run() {
        await openPanel('Events');
        await ui.shown('.event-row', 'the events');
        if ((await ui.property<boolean>('.shop-head button', 'disabled')) === false) await ui.click('.shop-head button');
        await ui.reads('.shop-head button', 'Mark all read');
        await togglePanel('Events');
      },
    },
    {
      // Stored on the site as due now, it reaches the page with its next poll; every other one is
      // snoozed, and rings again five minutes later, when the ringer watch dismisses it.
      name: 'alarm rung',
      everySeconds: minutes(30),
      async run() {
        const now = Date.now();
        // Left ringing, the bar's pulse alone keeps the web process busy: a snoozed alarm must
        // come back while the driver is still there to dismiss it.
        const snooze = alarm++ % 2 === 1 && Date.now() + 6 * 60_000 < context.quietFrom;
        const record = { id: (Math.floor(now / 1000) % 1_000_000_000) + 1, key: 'gas', label: `Day alarm ${alarm}`, fireAt: now, endsAtMs: now, leadMinutes: 0, mode: 'native', createdAt: now };
        await control('GET', 'state'); // the world's clock catches up first
        await context.putAlarm(record);
        await show();
        await until(async () => ((await ui.text('.alarm-ring-label')) === record.label ? true : undefined), 'the alarm to ring', 30_000);
        await ui.click(snooze ? '.alarm-snooze' : '.alarm-dismiss');
        await ui.gone('.alarm-ringer', 'the ringer bar to go');
      },
    },
    {
      name: 'gold arrives',
      everySeconds: minutes(10),
      async run() {
        const { state } = await control<{ state: { gold: number } }>('GET', 'state');
        await control('POST', 'player', { gold: state.gold + 250 });
      },
    },
    {
      name: 'live channel dropped',
      everySeconds: minutes(60),
      async run() {
        await control('POST', 'disconnect', { transportOnly: true });
        await until(async () => ((await companion.page.execute('return document.querySelector(".bar > .dot")?.title')) === 'Live' ? true : undefined), 'the live channel again');
      },
    },
    {
      name: 'hidden and shown',
      everySeconds: minutes(60),
      async run() {
        await ui.click('button[title="Hide to tray"]');
        await until(async () => ((await visible()) ? undefined : true), 'the window to hide');
        await show();
      },
    },
    {
      name: 'body read',
      everySeconds: minutes(60),
      run: context.readBigBody,
    },
    {
      name: 'signed out and in',
      everySeconds: minutes(240),
      async run() {
        await openPanel('More');
        await ui.reads('.dash-foot button:last-child', 'Log out');
        await ui.click('.dash-foot button:last-child');
        await signIn(companion.page);
      },
    },
  ];
}

/** A snoozed alarm that rings again while the driver does something else is dismissed here. */
export async function dismissStrayRinging(ui: PageUi): Promise<boolean> {
  if ((await ui.text('.alarm-ringer')) === null) return false;
  await ui.click('.alarm-dismiss');
  await ui.gone('.alarm-ringer', 'the ringer bar to go');
  return true;
}
