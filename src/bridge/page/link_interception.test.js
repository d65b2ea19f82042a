import { beforeAll, beforeEach, expect, test } from 'vitest';
import { loadPageScript } from './load_page_script.js';

const opened = [];
let leftToPage = false;
beforeAll(() => {
  window.__starvane = { invoke: (cmd, args) => (cmd === 'plugin:opener|open_url' && opened.push(args.url), Promise.resolve(null)) };
  loadPageScript('./link_interception.js', 'installLinkInterception')(window);
  // Runs after the interception: notes what it decided, then keeps the test page from navigating.
  window.addEventListener('click', (event) => {
    leftToPage = !event.defaultPrevented;
    event.preventDefault();
  });
});
beforeEach(() => {
  opened.length = 0;
  document.body.innerHTML = `
    <a id="blank" target="_blank" href="https://starvane.example/news"><b id="inner">news</b></a>
    <a id="same" href="https://starvane.example/same">same</a>
    <a id="mail" target="_blank" href="mailto:pilot@starvane.example">mail</a>
    <a id="script" target="_blank" href="javascript:alert(1)">js</a>
    <a id="file" target="_blank" href="file:///etc/passwd">file</a>`;
});

function click(id, init = {}) {
  document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
  return { defaultPrevented: !leftToPage };
}

test.each([
  ['inner', {}, 'https://starvane.example/news'],
  ['same', { ctrlKey: true }, 'https://starvane.example/same'],
  ['same', { shiftKey: true }, 'https://starvane.example/same'],
  ['mail', {}, 'mailto:pilot@starvane.example'],
])('%s with %o goes to the default handler', (id, init, url) => {
  expect(click(id, init).defaultPrevented).toBe(true);
  expect(opened).toEqual([url]);
});

test.each([
  ['same', {}],
  ['blank', { altKey: true }],
  ['blank', { metaKey: true }],
  ['script', {}],
  ['file', {}],
])('%s with %o is left to the page', (id, init) => {
  expect(click(id, init).defaultPrevented).toBe(false);
  expect(opened).toEqual([]);
});

test('a click the page already handled is left alone', () => {
  const link = document.getElementById('blank');
  link.addEventListener('click', (event) => event.preventDefault());
  click('blank');
  expect(opened).toEqual([]);
});
