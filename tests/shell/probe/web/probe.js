// Exercises the page bridge and reports each finding as one line: "{name} ok" or
// "{name} FAIL {detail}". Ends with "done" and close_window.
(async () => {
  const shell = window.__velmora;
  const report = (line) => shell.invoke('probe_report', { line });
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  // Waits until the condition holds, for at most a minute (the machine may be loaded).
  const until = async (condition) => {
    const deadline = Date.now() + 60000;
    while (!(await condition()) && Date.now() < deadline) await wait(50);
  };
  const failText = async (fn) => { try { await fn(); return 'no rejection'; } catch (e) { return e; } };
  const check = async (name, fn) => {
    try {
      const detail = await fn();
      await report(detail === true ? name + ' ok' : name + ' FAIL ' + JSON.stringify(detail));
    } catch (e) {
      await report(name + ' FAIL threw ' + String(e));
    }
  };
  if (!shell) return;

  await check('csp-header', async () => {
    const policy = (await fetch('/index.html')).headers.get('content-security-policy') || '';
    const inline = policy.match(/'sha256-[A-Za-z0-9+/=]+'/g) || [];
    return (policy.startsWith("default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-") && inline.length === 2 &&
            policy.includes("font-src 'self' data:")) || policy;
  });
  await check('csp-enforced', async () => {
    const s = document.createElement('script');
    s.textContent = 'window.unhashedRan = true;';
    document.head.appendChild(s);
    return (window.inlineWithHashRan === true && window.unhashedRan === undefined) ||
           { hashed: window.inlineWithHashRan, unhashed: window.unhashedRan };
  });
  await check('script-no-policy', async () => {
    const r = await fetch('/probe.js');
    return (r.headers.get('content-security-policy') === null && r.headers.get('content-type') === 'text/javascript') ||
           [r.headers.get('content-security-policy'), r.headers.get('content-type')];
  });
  await check('fallback-start-page', async () => {
    const r = await fetch('/no/such/page');
    return (r.status === 200 && (await r.text()).includes('probe running')) || r.status;
  });
  await check('window-size', async () => {
    const size = await shell.invoke('plugin:window|inner_size');
    return (size.width === 1280 && size.height === 800) || size;
  });
  await check('version', async () => (await shell.version()) === '0.1.0' || (await shell.version()));
  await check('echo', async () => {
    const value = { text: 'caffè ☕', list: [1, 2.5, null, true], nested: { a: 'b' } };
    const back = await shell.invoke('probe_echo', { value });
    return JSON.stringify(back) === JSON.stringify(value) || back;
  });
  await check('app-command', async () => (await shell.invoke('set_landscape_lock', { locked: false })) === null);
  await check('plain-error', async () => {
    const e = await failText(() => shell.invoke('probe_fail', { why: 'on purpose' }));
    return e === 'probe failure: on purpose' || e;
  });
  await check('decode-error', async () => {
    const e = await failText(() => shell.invoke('set_landscape_lock', {}));
    return (typeof e === 'string' && e.includes('locked')) || e;
  });
  await check('not-found', async () => {
    const e = await failText(() => shell.invoke('no_such_command', {}));
    return e === 'Command no_such_command not found' || e;
  });
  await check('acl', async () => {
    const refused = [];
    for (const name of ['plugin:notification|notify', 'plugin:window|minimize', 'plugin:process|exit']) {
      const e = await failText(() => shell.invoke(name, {}));
      if (e !== 'Command ' + name + ' not allowed by ACL') refused.push(e);
    }
    return refused.length === 0 || refused;
  });
  // The build sets no update endpoint and no analytics service: nothing is offered or sent.
  await check('updater-analytics', async () => {
    const got = [
      await shell.invoke('plugin:updater|check', {}),
      await failText(() => shell.invoke('plugin:updater|install', { rid: 7 })),
      await failText(() => shell.invoke('plugin:updater|download', {})),
      await shell.invoke('plugin:aptabase|track_event', { name: 'app_started' }),
      await failText(() => shell.invoke('plugin:aptabase|track_event', { name: '' })),
      await shell.invoke('plugin:aptabase|clear_queue', {}),
    ];
    const want = [null, 'no update 7 is pending', "the update's rid is missing", null,
                  'the event name must have 1 to 100 characters', null];
    return JSON.stringify(got) === JSON.stringify(want) || got;
  });
  await check('opener-scope', async () => {
    const e = await failText(() => shell.invoke('plugin:opener|open_url', { url: 'http://velmora.app/privacy/' }));
    return e === 'Not allowed to open url http://velmora.app/privacy/' || e;
  });
  await check('notification-denied', async () => {
    await until(() => Notification.permission !== 'default');
    return Notification.permission === 'denied' || Notification.permission;
  });
  await check('channel-order', async () => {
    const threads = 4, perThread = 300;
    const seen = [];
    let done;
    const all = new Promise((r) => { done = r; });
    const channel = new shell.Channel((m) => { seen.push(m); if (seen.length === threads * perThread) done(); });
    await shell.invoke('probe_channel_burst', { threads, perThread, onEvent: channel });
    await Promise.race([all, wait(60000)]);
    const next = new Array(threads).fill(0);
    for (const m of seen) {
      if (m.seq !== next[m.thread] || m.text.length !== 512) return { at: m.thread, seq: m.seq, want: next[m.thread] };
      next[m.thread]++;
    }
    return seen.length === threads * perThread || seen.length;
  });
  await check('event', async () => {
    let got;
    const arrived = new Promise((r) => { got = r; });
    const unlisten = await shell.listen('probe-event', (e) => got(e));
    await shell.invoke('probe_emit', { event: 'probe-event', payload: { n: 7 } });
    const e = await Promise.race([arrived, wait(30000).then(() => 'timeout')]);
    await unlisten();
    return (e && e.event === 'probe-event' && e.payload && e.payload.n === 7) || e;
  });
  await check('velvideo', async () => {
    const path = await shell.invoke('probe_video_file');
    const got = [];
    for (const base of ['http://velvideo.localhost/', 'velvideo://localhost/']) {
      const r = await fetch(base + encodeURIComponent(path), { headers: { Range: 'bytes=2-5' } });
      got.push([r.status, r.headers.get('content-range'), await r.text()]);
    }
    const want = JSON.stringify([[206, 'bytes 2-5/16', '2345'], [206, 'bytes 2-5/16', '2345']]);
    return JSON.stringify(got) === want || got;
  });
  // Reported through the fake desktop services of the test's private session bus.
  await check('desktop-services', async () => {
    const path = await shell.invoke('probe_video_file');
    await shell.invoke('probe_steal_focus');
    let focused = true;
    await until(async () => !(focused = await shell.invoke('plugin:window|is_focused')));
    await shell.invoke('reveal_in_folder', { path });
    await shell.invoke('notify_if_unfocused', { title: 'Esportazione <b>completata</b>', body: 'Partita & <i>finale</i>.mp4' });
    return focused === false || { focused };
  });
  // The page's print function is refused: nothing is shown and the page goes on at once.
  await check('print-refused', async () => {
    window.print();
    return true;
  });
  await check('navigation-locked', async () => {
    location.href = 'https://example.com/';
    await wait(300);
    return location.origin === 'velmora://localhost' || location.href;
  });
  const previous = localStorage.getItem('probe.persist');
  localStorage.setItem('probe.persist', 'kept');
  await report('storage ' + (previous === null ? 'none' : previous));
  document.getElementById('status').textContent = 'probe finished';
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await check('screenshot', async () => (await shell.invoke('probe_screenshot')) === null);
  await report('done');
  await shell.invoke('close_window');
})();
