#!/usr/bin/env node
// Plays the desktop's tray host: owns org.kde.StatusNotifierWatcher on the session bus named by
// DBUS_SESSION_BUS_ADDRESS and keeps the list of registered items the way desktop watchers do.
//
//   node fake-tray-host.mjs
//
// Prints "ready" once the name is owned, then one JSON line {"service", "path"} per item that
// registers, and "unregistered SERVICE/PATH" when an item's owner leaves the bus.
import dbus from 'dbus-next';
import { ownName, stopOnSignals } from './fake-service.mjs';

const bus = dbus.sessionBus();
bus.on('error', (error) => {
  console.error(`bus error: ${error.message}`);
  process.exit(1);
});
stopOnSignals(bus);

// dbus-next does not tell a method who called it; remember the sender of the call being handled.
let caller = '';
bus.addMethodHandler((message) => {
  caller = message.sender;
  return false;
});

class Watcher extends dbus.interface.Interface {
  items = new Map(); // "service/path" -> bus name whose departure unregisters it
  hosts = new Set();

  RegisterStatusNotifierItem(serviceOrPath) {
    // An item names its bus name (its object is then at /StatusNotifierItem) or its object path.
    const byPath = serviceOrPath.startsWith('/');
    const service = byPath ? caller : serviceOrPath;
    const path = byPath ? serviceOrPath : '/StatusNotifierItem';
    const key = `${service}${path}`;
    if (this.items.has(key)) return;
    this.items.set(key, service);
    console.log(JSON.stringify({ service, path }));
    this.StatusNotifierItemRegistered(key);
  }

  RegisterStatusNotifierHost(service) {
    this.hosts.add(service);
    this.StatusNotifierHostRegistered();
  }

  get RegisteredStatusNotifierItems() {
    return [...this.items.keys()];
  }

  get IsStatusNotifierHostRegistered() {
    return true;
  }

  get ProtocolVersion() {
    return 0;
  }

  StatusNotifierItemRegistered(key) {
    return key;
  }

  StatusNotifierItemUnregistered(key) {
    return key;
  }

  StatusNotifierHostRegistered() {}

  StatusNotifierHostUnregistered() {}

  left(name) {
    for (const [key, service] of this.items) {
      if (service !== name) continue;
      this.items.delete(key);
      console.log(`unregistered ${key}`);
      this.StatusNotifierItemUnregistered(key);
    }
    if (this.hosts.delete(name)) this.StatusNotifierHostUnregistered();
  }
}

Watcher.configureMembers({
  methods: {
    RegisterStatusNotifierItem: { inSignature: 's' },
    RegisterStatusNotifierHost: { inSignature: 's' },
  },
  properties: {
    RegisteredStatusNotifierItems: { signature: 'as', access: dbus.interface.ACCESS_READ },
    IsStatusNotifierHostRegistered: { signature: 'b', access: dbus.interface.ACCESS_READ },
    ProtocolVersion: { signature: 'i', access: dbus.interface.ACCESS_READ },
  },
  signals: {
    StatusNotifierItemRegistered: { signature: 's' },
    StatusNotifierItemUnregistered: { signature: 's' },
    StatusNotifierHostRegistered: {},
    StatusNotifierHostUnregistered: {},
  },
});

const watcher = new Watcher('org.kde.StatusNotifierWatcher');
const daemon = await bus.getProxyObject('org.freedesktop.DBus', '/org/freedesktop/DBus');
daemon.getInterface('org.freedesktop.DBus').on('NameOwnerChanged', (name, oldOwner, newOwner) => {
  if (oldOwner && !newOwner) watcher.left(name);
});
bus.export('/StatusNotifierWatcher', watcher);
await ownName(bus, 'org.kde.StatusNotifierWatcher');
console.log('ready');
