// The page's one road to the application: the web channel's "settings"
// object where the page runs in the settings window, else a test host the
// page was given (window.__tessalineTestHost, with post(json)).
import { ACTIONS } from './actions.js';

let target = null;
const waiting = [];

function deliver(text) {
  if (target) target.post(text);
  else waiting.push(text);
}

// Posts one flat message; an action the page does not know is not sent.
export function send(action, payload = {}) {
  const members = ACTIONS[action];
  if (!members) return false;
  const message = { action };
  for (const name of members) {
    if (Object.prototype.hasOwnProperty.call(payload, name)) message[name] = payload[name];
  }
  deliver(JSON.stringify(message));
  return true;
}

function attach(object) {
  target = object;
  while (waiting.length) target.post(waiting.shift());
  send('ready');
}

// Finds the host and announces the page with "ready" once it can post.
export function connect() {
  const transport = typeof qt !== 'undefined' && qt && qt.webChannelTransport;
  if (transport && typeof QWebChannel === 'function') {
    // eslint-disable-next-line no-new
    new QWebChannel(transport, (channel) => attach(channel.objects.settings));
    return;
  }
  if (window.__tessalineTestHost && typeof window.__tessalineTestHost.post === 'function') {
    attach(window.__tessalineTestHost);
  }
}
