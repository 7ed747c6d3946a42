// The start page: shows the application version read through the shell and wires the window
// buttons of the page's own title bar.
(() => {
  const shell = window.__velmora;
  const version = document.getElementById('version');
  if (!shell) {
    version.textContent = 'Fuori dall\u2019applicazione';
    return;
  }
  shell.version().then((v) => { version.textContent = 'Versione ' + v; },
                       (e) => console.warn('[start] version not available:', e));
  const run = (name) => shell.invoke(name).catch((e) => console.warn('[TitleBar] ' + name + ' failed:', e));
  document.getElementById('minimize').addEventListener('click', () => run('minimize_window'));
  document.getElementById('maximize').addEventListener('click', () => run('toggle_maximize_window'));
  document.getElementById('close').addEventListener('click', () => run('close_window'));
})();
