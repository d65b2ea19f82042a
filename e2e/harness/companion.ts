// Starts the real companion binary on a test desktop and drives its page through WebKitWebDriver.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Desktop } from './desktop.js';
import { freePort, start, type Running } from './processes.js';
import { WebDriverSession } from './webdriver.js';

export const binary = resolve(process.env.STARVANE_BINARY ?? join(import.meta.dirname, '../../build-test/starvane-companion'));

export interface Companion {
  process: Running;
  page: WebDriverSession;
  home: string;
  // Calls a bridge operation from the page; a refusal comes back as { error }.
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<{ value?: T; error?: string }>;
  stop: () => Promise<void>;
}

export interface LaunchOptions {
  // The per-user folders; reuse one to test what survives a restart.
  home: string;
  env?: NodeJS.ProcessEnv;
  // Another copy of the executable, e.g. one installed somewhere else.
  binary?: string;
}

export async function launchCompanion(desktop: Desktop, options: LaunchOptions): Promise<Companion> {
  const program = options.binary ?? binary;
  if (!existsSync(program)) throw new Error(`no companion binary at ${program}; build with STARVANE_AUTOMATION=ON`);
  for (const dir of ['data', 'config', 'cache']) mkdirSync(join(options.home, dir), { recursive: true });
  const inspectorPort = await freePort();
  const env: NodeJS.ProcessEnv = {
    ...desktop.env,
    XDG_DATA_HOME: join(options.home, 'data'),
    XDG_CONFIG_HOME: join(options.home, 'config'),
    XDG_CACHE_HOME: join(options.home, 'cache'),
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    ...options.env,
  };
  const app = start(program, [], { env });
  const driverPort = await freePort();
  const driver = start('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], { env });
  let page: WebDriverSession;
  try {
    page = await WebDriverSession.create(driverPort);
    await page.run(`
      while (!window.__starvane || document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  } catch (error) {
    await driver.stop();
    await app.stop();
    throw new Error(`${String(error)}\ncompanion output:\n${app.output()}`);
  }
  return {
    process: app,
    page,
    home: options.home,
    invoke: (cmd, args = {}) =>
      page.run(`try { return { value: await window.__starvane.invoke(args[0], args[1]) }; } catch (error) { return { error }; }`, cmd, args) as never,
    stop: async () => {
      await page.delete();
      await driver.stop();
      await app.stop();
    },
  };
}
