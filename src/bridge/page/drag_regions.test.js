import { beforeAll, beforeEach, expect, test } from 'vitest';
import { loadPageScript } from './load_page_script.js';

const calls = [];
beforeAll(() => {
  window.__starvane = { invoke: (cmd) => (calls.push(cmd), Promise.resolve(null)) };
  loadPageScript('./drag_regions.js', 'installDragRegions')(window);
});
beforeEach(() => {
  calls.length = 0;
  document.body.innerHTML = `
    <div id="bar" data-drag-region="true"><span id="label">Docked</span><button id="button">✕</button></div>
    <div id="grip" data-drag-region="true"></div>
    <div id="deep" data-drag-region="deep"><p><span id="inside">text</span></p><a id="link" href="#">x</a>
      <div data-drag-region="false"><span id="opted-out">no</span></div></div>
    <div id="plain"></div>`;
});

function press(id, detail = 1, button = 0) {
  const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button, detail });
  document.getElementById(id).dispatchEvent(event);
  return event;
}

test.each([
  ['grip', 1, ['plugin:window|start_dragging']],
  ['grip', 2, ['plugin:window|internal_toggle_maximize']],
  ['grip', 3, []],
  ['bar', 1, ['plugin:window|start_dragging']],
  ['label', 1, []], // "true" covers presses on the element itself only
  ['button', 1, []],
  ['inside', 1, ['plugin:window|start_dragging']],
  ['link', 1, []],
  ['opted-out', 1, []],
  ['plain', 1, []],
])('a press on %s with click count %i', (id, detail, expected) => {
  const event = press(id, detail);
  expect(calls).toEqual(expected);
  expect(event.defaultPrevented).toBe(expected.length > 0);
});

test('only the primary button drags', () => {
  press('grip', 1, 2);
  expect(calls).toEqual([]);
});
