#!/usr/bin/env node
// Plays the desktop's notification daemon, org.freedesktop.Notifications, on the session bus named
// by DBUS_SESSION_BUS_ADDRESS. Every Notify call becomes one JSON line in the log file.
//
//   node fake-notifications.mjs [LOG] [--hang]
//
// LOG defaults to $FAKE_NOTIFICATIONS_LOG. With --hang the daemon records calls but never answers,
// like a daemon that is stuck. Prints "ready" once the name is owned.
import { appendFileSync } from 'node:fs';
import dbus from 'dbus-next';
import { ownName, plain, stopOnSignals } from './fake-service.mjs';

const args = process.argv.slice(2);
const log = args.find((arg) => !arg.startsWith('--')) ?? process.env.FAKE_NOTIFICATIONS_LOG;
const hung = args.includes('--hang');
if (!log) {
  console.error('usage: fake-notifications.mjs LOG [--hang]   (or set FAKE_NOTIFICATIONS_LOG)');
  process.exit(2);
}

class Notifications extends dbus.interface.Interface {
  #lastId = 0;

  Notify(appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout) {
    const record = {
      app_name: appName,
      replaces_id: replacesId,
      app_icon: appIcon,
      summary,
      body,
      actions,
      hints: plain(hints),
      expire_timeout: expireTimeout,
    };
    appendFileSync(log, `${JSON.stringify(record)}\n`);
    if (hung) return new Promise(() => {});
    return replacesId > 0 ? replacesId : ++this.#lastId;
  }

  GetCapabilities() {
    return ['body'];
  }

  GetServerInformation() {
    return ['fake-notifications', 'Starvane tests', '1.0', '1.2'];
  }

  CloseNotification(id) {
    this.NotificationClosed(id, 3);
  }

  NotificationClosed(id, reason) {
    return [id, reason];
  }

  ActionInvoked(id, actionKey) {
    return [id, actionKey];
  }
}

Notifications.configureMembers({
  methods: {
    Notify: { inSignature: 'susssasa{sv}i', outSignature: 'u' },
    GetCapabilities: { outSignature: 'as' },
    GetServerInformation: { outSignature: 'ssss' },
    CloseNotification: { inSignature: 'u' },
  },
  signals: {
    NotificationClosed: { signature: 'uu' },
    ActionInvoked: { signature: 'us' },
  },
});

const bus = dbus.sessionBus();
bus.on('error', (error) => {
  console.error(`bus error: ${error.message}`);
  process.exit(1);
});
stopOnSignals(bus);
bus.export('/org/freedesktop/Notifications', new Notifications('org.freedesktop.Notifications'));
await ownName(bus, 'org.freedesktop.Notifications');
console.log('ready');
