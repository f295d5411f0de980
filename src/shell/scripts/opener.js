// Hands links meant for a new window (target _blank, or Ctrl/Shift held) to the system's
// browser or mail program. Runs after the bridge and before the page's own scripts.
(() => {
  'use strict';
  const bridge = window.__SORVANE__;
  if (!bridge) return;
  const openable = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!openable.has(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch((error) => console.error(error));
  });
})();
