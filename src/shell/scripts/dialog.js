// Native message boxes in place of the browser's alert and confirm boxes. Runs after the bridge
// and before the page's own scripts.
(() => {
  'use strict';
  const bridge = window.__SORVANE__;
  if (!bridge) return;
  // alert shows the message and returns at once; the box does not block the page.
  window.alert = (message) => {
    bridge.invoke('plugin:dialog|message', { message: String(message) }).catch((error) => console.error(error));
  };
  // confirm answers through a promise: await window.confirm(text).
  window.confirm = async (message) => Boolean(await bridge.invoke('plugin:dialog|confirm', { message: String(message) }));
})();
