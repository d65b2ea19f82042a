// Links that would open a new window go to the desktop's default handler instead.
/* exported installLinkInterception */
function installLinkInterception(win) {
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  win.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node && node.tagName === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, win.location.href);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    win.__starvane.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
}
