// Injected at document start into the application's own pages: the page's interface to the
// native side. Calls go to the "velmora" script message handler as JSON text and are answered
// with JSON text; channel messages and application events arrive in batches through
// window.__velmoraBridge.deliver, in the order the native side sent them.
(() => {
  if (window.__velmora) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const channels = new Map();
  // Channel numbers start at a random point on every page: a batch that the native side sent
  // just before a reload, and that reaches the new page, finds none of its channels.
  let nextChannel = 1 + Math.floor(Math.random() * 2 ** 40);

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(this.id, this);
    }
    close() { channels.delete(this.id); }
    toJSON() { return { __velmoraChannel: this.id }; }
  }

  // Calls a command with a JSON argument object; answers its value or rejects with its error
  // text (a plain string).
  async function invoke(cmd, args) {
    if (typeof cmd !== 'string') throw 'command name must be a string';
    const message = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    const reply = JSON.parse(await post(message));
    if (Object.prototype.hasOwnProperty.call(reply, 'err')) throw reply.err;
    return reply.ok;
  }

  function deliver(batch) {
    for (const [id, message] of JSON.parse(batch)) {
      const channel = channels.get(id);
      if (!channel) continue;
      try {
        channel.onmessage(message);
      } catch (e) {
        console.error('[bridge] channel handler failed:', e);
      }
    }
  }

  // Subscribes to an application event; answers the function that ends the subscription.
  async function listen(event, callback) {
    const channel = new Channel((message) => callback(message));
    let id;
    try {
      id = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: channel });
    } catch (e) {
      channel.close();
      throw e;
    }
    return () => {
      channel.close();
      return invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  // Content-security-policy violations of the page: each is logged and kept, so that a test of
  // the real window can fail on any of them.
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    const v = { directive: e.effectiveDirective || e.violatedDirective, blocked: e.blockedURI || 'inline', sample: e.sample || '' };
    violations.push(v);
    console.error('[CSP] ' + v.directive + ' refused ' + v.blocked + (v.sample ? ': ' + v.sample : ''));
  });

  const api = Object.freeze({
    isApp: true,
    invoke,
    Channel,
    listen,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    version: () => invoke('plugin:app|version'),
    policyViolations: () => violations.map((v) => ({ ...v })),
  });
  const hidden = { value: undefined, writable: false, enumerable: false, configurable: false };
  Object.defineProperty(window, '__velmora', { ...hidden, value: api });
  Object.defineProperty(window, '__velmoraBridge', { ...hidden, value: Object.freeze({ deliver }) });

  // Drag regions: pressing the primary button on an element marked data-velmora-drag-region and
  // moving the pointer a few pixels moves the window (a press alone starts nothing, so that a
  // click or a double click stays one); a double click there zooms it, unless the page has
  // handled that double click itself (its handler called preventDefault).
  const inDragRegion = (target) => {
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      if (el.hasAttribute('data-velmora-drag-region')) return true;
      if (el.matches('button, a, input, select, textarea, [role="button"]')) return false;
    }
    return false;
  };
  const DRAG_THRESHOLD = 4;
  let pressed = null;
  document.addEventListener('mousedown', (e) => {
    pressed = null;
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    e.preventDefault();
    if (e.detail <= 1) pressed = { x: e.screenX, y: e.screenY };
  });
  document.addEventListener('mousemove', (e) => {
    if (!pressed) return;
    if (!(e.buttons & 1)) {
      pressed = null;
      return;
    }
    if (Math.abs(e.screenX - pressed.x) < DRAG_THRESHOLD && Math.abs(e.screenY - pressed.y) < DRAG_THRESHOLD) return;
    pressed = null;
    invoke('plugin:window|start_dragging').catch(() => {});
  });
  document.addEventListener('mouseup', () => { pressed = null; });
  window.addEventListener('dblclick', (e) => {
    if (e.defaultPrevented || e.button !== 0 || !inDragRegion(e.target)) return;
    invoke('plugin:window|internal_toggle_maximize').catch(() => {});
  });

  // Links that would open a new window (or are clicked with ctrl or shift) go to the opener.
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    const base = document.querySelector('base[target]');
    const target = a.target || (base ? base.target : '');
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(a.href, document.baseURI); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });

  // The page's own notification interface goes through the notification plug-in, whose
  // commands are not granted: the permission reads "denied" and nothing is shown.
  class ShellNotification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = options && options.body ? String(options.body) : '';
      invoke('plugin:notification|notify', { options: { title: this.title, body: this.body } })
        .catch(() => this.dispatchEvent(new Event('error')));
    }
    close() {}
    static requestPermission() {
      return invoke('plugin:notification|request_permission').then(() => 'granted', () => 'denied');
    }
  }
  let permission = 'default';
  Object.defineProperty(ShellNotification, 'permission', { get: () => permission });
  invoke('plugin:notification|is_permission_granted').then(
    (granted) => { permission = granted ? 'granted' : 'denied'; },
    () => { permission = 'denied'; });
  Object.defineProperty(window, 'Notification', { value: ShellNotification, writable: true, configurable: true });
})();
