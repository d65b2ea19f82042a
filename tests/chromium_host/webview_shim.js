// WebView2's chrome.webview for a page that Chromium shows, carried to the test host over a
// WebSocket: postMessage(text) goes to the host, its answers arrive as `message` events whose
// data is the text the host posted, and scripts the host runs in the page are loaded from the
// private origin by number, in order. The only page-side code that exists for the tests.
/* exported installWebviewShim */
function installWebviewShim(win, origin) {
  // WebView2 offers chrome.webview to the top document.
  if (win.top !== win) return;
  const socketUrl = origin.replace(/^http/, 'ws') + '/__carrier/socket';
  const events = new EventTarget();
  const waiting = [];
  let socket = null;

  const runScript = (number) => {
    const script = win.document.createElement('script');
    script.src = origin + '/__carrier/script/' + number;
    // Scripts a host hands over run in the order it handed them.
    script.async = false;
    script.onload = script.onerror = () => script.remove();
    (win.document.head || win.document.documentElement).appendChild(script);
  };
  // The socket opens with the first message, as a page that posts nothing has nothing to answer.
  const connect = () => {
    socket = new win.WebSocket(socketUrl);
    socket.onopen = () => {
      for (const frame of waiting.splice(0)) socket.send(frame);
    };
    socket.onmessage = (event) => {
      const frame = String(event.data);
      if (frame[0] === 'm') events.dispatchEvent(new MessageEvent('message', { data: frame.slice(1) }));
      else if (frame[0] === 's') runScript(frame.slice(1));
    };
  };

  const webview = {
    // Text arrives as text; anything else as JSON, which the host cannot read as a string.
    postMessage(message) {
      const frame = typeof message === 'string' ? 's' + message : 'j' + JSON.stringify(message);
      if (!socket) connect();
      if (socket.readyState === win.WebSocket.OPEN) socket.send(frame);
      else waiting.push(frame);
    },
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
  };
  if (!win.chrome) win.chrome = {};
  Object.defineProperty(win.chrome, 'webview', { value: webview, enumerable: true });
}
