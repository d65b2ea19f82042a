// The page's Notification interface, answered by the shell's notification service.
/* exported installNotificationFacade */
function installNotificationFacade(win, config) {
  const starting = config && config.notificationPermission;
  let permission = starting === 'granted' || starting === 'denied' ? starting : 'default';
  const settle = (answer) => {
    permission = answer === 'granted' || answer === 'denied' ? answer : 'default';
    return permission;
  };

  class Notification {
    constructor(title, options) {
      this.title = String(title);
      this.body = options && options.body !== undefined ? String(options.body) : '';
      const sent = Object.assign({}, options || {}, { title: this.title });
      win.__starvane.invoke('plugin:notification|notify', { options: sent }).catch(() => {});
    }
    close() {}
    static get permission() {
      return permission;
    }
    static set permission(_value) {
      throw new TypeError('Readonly property');
    }
    static requestPermission() {
      return win.__starvane.invoke('plugin:notification|request_permission', {}).then(settle);
    }
  }

  Object.defineProperty(win, 'Notification', { value: Notification, writable: true, configurable: true });
  // A platform that settles the starting value itself is not asked until the page requests.
  if (permission !== 'default') return;
  win.__starvane
    .invoke('plugin:notification|is_permission_granted', {})
    .then((granted) => {
      if (granted === true) permission = 'granted';
    })
    .catch(() => {});
}
