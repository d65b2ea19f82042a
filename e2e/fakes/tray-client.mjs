// What a tray host does with an item, for tests: read its tooltip, click it, click in its menu.
// `env` carries DBUS_SESSION_BUS_ADDRESS of the bus the item lives on.
import dbus from 'dbus-next';

const ITEM = 'org.kde.StatusNotifierItem';
const MENU = 'com.canonical.dbusmenu';

async function withBus(env, use) {
  const bus = dbus.sessionBus({ busAddress: env.DBUS_SESSION_BUS_ADDRESS });
  try {
    return await use(bus);
  } finally {
    bus.disconnect();
  }
}

async function itemProperty(bus, service, path, name) {
  const object = await bus.getProxyObject(service, path);
  const variant = await object.getInterface('org.freedesktop.DBus.Properties').Get(ITEM, name);
  return variant.value;
}

// The tooltip's title, the text the host shows.
export function readTooltip(env, service, path) {
  return withBus(env, async (bus) => {
    const [, , title] = await itemProperty(bus, service, path, 'ToolTip');
    return title;
  });
}

export function readMenuPath(env, service, path) {
  return withBus(env, (bus) => itemProperty(bus, service, path, 'Menu'));
}

// A primary click on the icon.
export function activate(env, service, path) {
  return withBus(env, async (bus) => {
    const object = await bus.getProxyObject(service, path);
    await object.getInterface(ITEM).Activate(0, 0);
  });
}

// Chooses the menu item whose label is `label`; fails when there is none.
export function clickMenuItem(env, service, menuPath, label) {
  return withBus(env, async (bus) => {
    const menu = (await bus.getProxyObject(service, menuPath)).getInterface(MENU);
    const [, layout] = await menu.GetLayout(0, -1, ['label']);
    const id = findByLabel(layout, label);
    if (id === undefined) throw new Error(`no menu item labelled "${label}"`);
    await menu.Event(id, 'clicked', new dbus.Variant('i', 0), 0);
  });
}

function findByLabel([id, properties, children], label) {
  if (properties.label?.value === label) return id;
  for (const child of children) {
    const found = findByLabel(child.value, label);
    if (found !== undefined) return found;
  }
  return undefined;
}
