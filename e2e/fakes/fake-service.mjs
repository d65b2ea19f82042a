// Plumbing the fakes share: plain values out of D-Bus messages, owning a name, stopping cleanly.
import dbus from 'dbus-next';

export function plain(value) {
  if (value instanceof dbus.Variant) return plain(value.value);
  if (Buffer.isBuffer(value)) return Array.from(value);
  if (typeof value === 'bigint') return Number.isSafeInteger(Number(value)) ? Number(value) : String(value);
  if (Array.isArray(value)) return value.map(plain);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, plain(member)]));
  }
  return value;
}

// Owns `name` on the session bus or ends the process: a fake that is not the owner tests nothing.
export async function ownName(bus, name) {
  const reply = await bus.requestName(name, dbus.NameFlag.DO_NOT_QUEUE);
  if (reply !== dbus.RequestNameReply.PRIMARY_OWNER) {
    console.error(`${name} is already owned on this bus`);
    process.exit(1);
  }
}

export function stopOnSignals(bus) {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    process.on(signal, () => {
      bus.disconnect();
      process.exit(0);
    });
  }
}
