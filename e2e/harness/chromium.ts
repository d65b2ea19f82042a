// The view in headless Chromium, as WebView2 shows it on Windows: the test host (the shell's
// portable core without a window) serves the private origin on loopback, and chromedriver drives
// a fresh browser profile whose every document starts with WebView2's chrome.webview (the shim)
// and the shell's page script, in that order, before the page's own scripts.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { binary } from './companion.js';
import { freePort, start, until, waitForLine, type Running } from './processes.js';
import { WebDriverSession } from './webdriver.js';

export const hostBinary = resolve(process.env.STARVANE_CHROMIUM_HOST ?? join(dirname(binary), 'chromium-host'));
const shimFile = join(import.meta.dirname, '../../tests/chromium_host/webview_shim.js');
// Debian's /usr/bin/chromium is a wrapper script; the browser itself lives here.
const chromiumBinary = process.env.STARVANE_CHROMIUM ?? '/usr/lib/chromium/chromium';

// One request that reached a stand-in of the host: the window, tray, notifier, opener, installer.
export interface HostRecord {
  what: string;
  [key: string]: unknown;
}

export interface ChromiumCompanion {
  host: Running;
  page: WebDriverSession;
  origin: string;
  home: string;
  records: (what?: string) => HostRecord[];
  // Waits for the first record of `what` that `match` accepts.
  recorded: (what: string, match?: (record: HostRecord) => boolean, timeoutMs?: number) => Promise<HostRecord>;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<{ value?: T; error?: string }>;
  // Runs a Chrome DevTools Protocol command in the page's target.
  cdp<T = unknown>(cmd: string, params?: Record<string, unknown>): Promise<T>;
  stop: () => Promise<void>;
}

export interface ChromiumOptions {
  home: string;
  // The viewport: the strip is 400 px wide.
  width?: number;
  height?: number;
  env?: NodeJS.ProcessEnv;
}

// The host and the shim's code as one script, run at the start of every document.
export function documentStartScript(origin: string, pageScript: string): string {
  const shim = readFileSync(shimFile, 'utf8');
  return `(() => {\n${shim}\ninstallWebviewShim(window, ${JSON.stringify(origin)});\n})();\n${pageScript}`;
}

export async function startHost(home: string, env: NodeJS.ProcessEnv = {}): Promise<{ host: Running; origin: string; pageScript: string }> {
  for (const dir of ['data', 'config', 'cache']) mkdirSync(join(home, dir), { recursive: true });
  const scriptFile = join(home, 'page-script.js');
  const host = start(hostBinary, ['--page-script', scriptFile], {
    env: {
      ...process.env,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      ...env,
    },
  });
  const line = await waitForLine(host, (text) => text.startsWith('listening '));
  return { host, origin: line.slice('listening '.length).trim(), pageScript: readFileSync(scriptFile, 'utf8') };
}

// The view's font stack starts with the system's UI font, which WebView2 finds in Segoe UI and
// Chromium on Linux asks fontconfig's default sans for (DejaVu Sans here, a far wider face).
// WebKitGTK passes over the generic names to Roboto; Chromium is pointed at Roboto too, so that
// both engines lay out the same face, as each does on its own platform with its own.
export function uiFontConfig(home: string): NodeJS.ProcessEnv {
  const file = join(home, 'fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="strong"><family>system-ui</family><prefer><family>Roboto</family></prefer></alias>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Roboto</family></prefer></alias>
  <alias binding="strong"><family>sans</family><prefer><family>Roboto</family></prefer></alias>
</fontconfig>
`,
  );
  return { FONTCONFIG_FILE: file };
}

// Chromium's options for a run: headless, a profile of its own, no network but loopback's.
export function chromiumArguments(profile: string, width: number, height: number): string[] {
  return [
    '--headless=new',
    // Tests run as root in a container here, where Chromium's sandbox cannot start.
    '--no-sandbox',
    `--user-data-dir=${profile}`,
    `--window-size=${width},${height}`,
    '--force-device-scale-factor=1',
    // Glyph advances as WebView2's DirectWrite lays text out: unhinted, at fractional positions.
    '--font-render-hinting=none',
    '--no-first-run',
    '--no-default-browser-check',
    '--no-proxy-server',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-dev-shm-usage',
    // The chime plays without a touch first, as WebView2 lets an app's own page.
    '--autoplay-policy=no-user-gesture-required',
  ];
}

export async function launchChromium(options: ChromiumOptions): Promise<ChromiumCompanion> {
  const { home, width = 400, height = 600 } = options;
  const { host, origin, pageScript } = await startHost(home, options.env);
  const driverPort = await freePort();
  const driver = start('chromedriver', [`--port=${driverPort}`], { env: { ...process.env, ...uiFontConfig(home), ...options.env } });
  let page: WebDriverSession;
  const cdp = <T>(cmd: string, params: Record<string, unknown> = {}) =>
    page.command('POST', '/goog/cdp/execute', { cmd, params }) as Promise<T>;
  try {
    page = await WebDriverSession.create(driverPort, 60_000, {
      browserName: 'chrome',
      'goog:chromeOptions': { binary: chromiumBinary, args: chromiumArguments(join(home, 'profile'), width, height) },
    });
    await cdp('Page.addScriptToEvaluateOnNewDocument', { source: documentStartScript(origin, pageScript) });
    // WebView2's background is see-through where the page paints nothing, as the strip is.
    await cdp('Emulation.setDefaultBackgroundColorOverride', { color: { r: 0, g: 0, b: 0, a: 0 } });
    await cdp('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    await page.navigate(`${origin}/`);
    await page.run(`
      while (!window.__starvane || document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  } catch (error) {
    await driver.stop();
    await host.stop();
    throw new Error(`${String(error)}\nhost output:\n${host.output()}\ndriver output:\n${driver.output()}`);
  }
  const records = (what?: string) =>
    host
      .output()
      .split('\n')
      .filter((line) => line.startsWith('record '))
      .map((line) => JSON.parse(line.slice('record '.length)) as HostRecord)
      .filter((record) => what === undefined || record.what === what);
  return {
    host,
    page,
    origin,
    home,
    records,
    recorded: (what, match = () => true, timeoutMs) => until(() => records(what).find(match), `a ${what} record`, timeoutMs),
    invoke: (cmd, args = {}) =>
      page.run(`try { return { value: await window.__starvane.invoke(args[0], args[1]) }; } catch (error) { return { error }; }`, cmd, args) as never,
    cdp,
    stop: async () => {
      await page.delete();
      await driver.stop();
      await host.stop();
    },
  };
}
