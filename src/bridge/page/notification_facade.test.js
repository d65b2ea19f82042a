import { beforeEach, expect, test } from 'vitest';
import { loadPageScript } from './load_page_script.js';

const installNotificationFacade = loadPageScript('./notification_facade.js', 'installNotificationFacade');

function setUp(answers, config) {
  const calls = [];
  const win = {
    __starvane: {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        const answer = answers[cmd];
        return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer ?? null);
      },
    },
  };
  installNotificationFacade(win, config);
  return { Notification: win.Notification, calls };
}

let flush;
beforeEach(() => (flush = () => new Promise((r) => setTimeout(r))));

test('permission starts undecided, follows the answers and cannot be assigned', async () => {
  const { Notification } = setUp({
    'plugin:notification|is_permission_granted': new Error('Command not allowed by ACL'),
    'plugin:notification|request_permission': 'prompt-with-rationale',
  });
  await flush();
  expect(Notification.permission).toBe('default');
  expect(() => {
    Notification.permission = 'granted';
  }).toThrow('Readonly property');
  expect(await Notification.requestPermission()).toBe('default');
});

test('a granted query makes the first notice go straight to notify with the title added', async () => {
  const { Notification, calls } = setUp({ 'plugin:notification|is_permission_granted': true });
  await flush();
  expect(Notification.permission).toBe('granted');
  new Notification('Starvane timer', { body: 'Gas ready' });
  expect(calls.at(-1)).toEqual(['plugin:notification|notify', { options: { body: 'Gas ready', title: 'Starvane timer' } }]);
});

test('a platform that starts denied asks nothing until the page requests, then follows the answer', async () => {
  const { Notification, calls } = setUp(
    { 'plugin:notification|request_permission': 'granted' },
    { notificationPermission: 'denied' },
  );
  await flush();
  expect(Notification.permission).toBe('denied');
  expect(calls).toEqual([]);
  expect(await Notification.requestPermission()).toBe('granted');
  expect(Notification.permission).toBe('granted');
});
