// The app's page is locked down: its Content-Security-Policy blocks what it does not need, and the
// web view never leaves the app's origin, opens a window or saves a file, whatever the page tries.
import { createServer, type Server } from 'node:http';
import { mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchCompanion, type Companion } from '../harness/companion.js';
import { startDesktop, type Desktop } from '../harness/desktop.js';

const appPage = 'starvane://localhost/index.html';

let desktop: Desktop;
let companion: Companion;
let home: string;
let foreign: Server;
let foreignBase: string;
// Every path the foreign page server was asked for.
const asked: string[] = [];

// Every file under the home folder, outside the companion's own data, config and cache.
function strayFiles(): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push(relative(home, path));
    }
  };
  for (const entry of readdirSync(home, { withFileTypes: true })) {
    if (['data', 'config', 'cache'].includes(entry.name)) continue;
    if (entry.isDirectory()) walk(join(home, entry.name));
    else found.push(entry.name);
  }
  return found;
}

beforeAll(async () => {
  foreign = createServer((request, response) => {
    asked.push(request.url ?? '');
    if (request.url === '/file.bin') {
      response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-disposition': 'attachment; filename="file.bin"' });
      response.end('payload');
      return;
    }
    if (request.url === '/pixel.png') {
      response.writeHead(200, { 'content-type': 'image/png' });
      response.end(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64'));
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html', 'access-control-allow-origin': '*' });
    response.end('<!doctype html><title>elsewhere</title><script>window.__starvane && window.__starvane.invoke("set_tray_status", { tooltip: "hijacked" })</script>');
  });
  await new Promise<void>((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  const address = foreign.address();
  foreignBase = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  desktop = await startDesktop();
  home = mkdtempSync(join(tmpdir(), 'sv-home-'));
  // Downloads would land under this home, whichever folder the desktop names for them.
  companion = await launchCompanion(desktop, { home, env: { HOME: home } });
});

afterAll(async () => {
  await companion?.stop();
  await desktop?.stop();
  foreign?.close();
});

describe('the Content-Security-Policy', () => {
  test('blocks inline script, eval, foreign images, frames, fetches, form posts and style attributes', async () => {
    const outcome = await companion.page.run<{
      violated: string[];
      inlineRan: boolean;
      evalRefused: boolean;
      fetchRefused: boolean;
      cssomColor: string;
      attributeColor: string;
      dataImage: boolean;
    }>(
      `
      const violated = [];
      document.addEventListener('securitypolicyviolation', (e) => violated.push(e.effectiveDirective));
      const settle = () => new Promise((r) => setTimeout(r, 800));

      window.__inlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.append(script);

      let evalRefused = false;
      try { (0, eval)('1 + 1'); } catch { evalRefused = true; }

      const image = document.createElement('img');
      image.src = args[0] + '/pixel.png';
      document.body.append(image);

      const frame = document.createElement('iframe');
      frame.src = args[0] + '/framed.html';
      document.body.append(frame);

      let fetchRefused = false;
      try { await fetch(args[0] + '/fetched'); } catch { fetchRefused = true; }

      const form = document.createElement('form');
      form.method = 'post';
      form.action = args[0] + '/posted';
      document.body.append(form);
      form.submit();

      // Styles set through the object model, as the view's components set them, still apply;
      // a style attribute written as text does not.
      const styled = document.createElement('span');
      styled.style.color = 'rgb(1, 2, 3)';
      const attributed = document.createElement('span');
      attributed.setAttribute('style', 'color: rgb(4, 5, 6)');
      document.body.append(styled, attributed);

      const dataImage = await new Promise((resolve) => {
        const own = new Image();
        own.onload = () => resolve(true);
        own.onerror = () => resolve(false);
        own.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
      });
      await settle();
      const result = {
        violated,
        inlineRan: window.__inlineRan,
        evalRefused,
        fetchRefused,
        cssomColor: getComputedStyle(styled).color,
        attributeColor: getComputedStyle(attributed).color,
        dataImage,
      };
      for (const node of [script, image, frame, form, styled, attributed]) node.remove();
      return result;`,
      foreignBase,
    );
    expect(outcome.inlineRan).toBe(false);
    expect(outcome.evalRefused).toBe(true);
    expect(outcome.fetchRefused).toBe(true);
    expect(outcome.cssomColor).toBe('rgb(1, 2, 3)');
    expect(outcome.attributeColor).not.toBe('rgb(4, 5, 6)');
    expect(outcome.dataImage).toBe(true);
    for (const directive of ['script-src-elem', 'img-src', 'frame-src', 'connect-src', 'form-action', 'style-src-attr']) {
      expect(outcome.violated.some((d) => d === directive || d === directive.replace(/-(elem|attr)$/, ''))).toBe(true);
    }
    // Nothing blocked ever reached the network.
    expect(asked).toEqual([]);
  });
});

describe('the web view stays on the app', () => {
  test('a foreign page is never loaded, and the app page keeps its bridge', async () => {
    await companion.page.run(`setTimeout(() => { window.location.href = args[0] + '/elsewhere.html'; }, 0);`, foreignBase);
    await new Promise((r) => setTimeout(r, 1500));
    expect(await companion.page.run<string>('return window.location.href')).toBe(appPage);
    expect(await companion.invoke('plugin:window|is_visible')).toEqual({ value: true });
    expect(asked).toEqual([]);
  });

  test('window.open opens nothing', async () => {
    const opened = await companion.page.run<boolean>(`return window.open(args[0] + '/popup.html') === null;`, foreignBase);
    expect(opened).toBe(true);
    await new Promise((r) => setTimeout(r, 800));
    expect(asked).toEqual([]);
  });

  test('a download link, a blob and a served attachment save nothing', async () => {
    const before = strayFiles();
    await companion.page.run(
      `
      const click = (href, name) => {
        const link = document.createElement('a');
        link.href = href;
        if (name) link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
      };
      click('data:text/plain,saved', 'data.txt');
      click(URL.createObjectURL(new Blob(['saved'])), 'blob.txt');
      // A served attachment: the navigation to it is refused before anything is asked.
      setTimeout(() => { window.location.href = args[0] + '/file.bin'; }, 0);`,
      foreignBase,
    );
    await new Promise((r) => setTimeout(r, 2000));
    expect(strayFiles()).toEqual(before);
    expect(asked).toEqual([]);
    expect(await companion.page.run<string>('return window.location.href')).toBe(appPage);
  });
});
