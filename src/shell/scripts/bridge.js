// The page's one road to the core, injected before the page's own scripts.
//
// window.__SORVANE__ (frozen):
//   invoke(cmd, args = {}) -> Promise<any>
//       Calls a command of the core by name with one JSON object of camelCase arguments.
//       Resolves with the command's JSON answer (null for "nothing"); rejects with the command's
//       error value unchanged: one sentence of text for most commands, the object {code, details}
//       for the statistics commands. "Command {cmd} not found" for an unknown name. Names of the
//       form "plugin:<group>|<operation>" address the shell's own platform operations; those the
//       page may not use reject with "Command {cmd} not allowed by ACL".
//   listen(event, handler) -> Promise<() => void>
//       Calls handler({event, payload}) for each event of that name ("git-clone-progress",
//       "grammar-download-progress"), in the order the core sent them. Resolves to a function that
//       stops listening.
//   onCloseRequested(handler) -> Promise<() => void>
//       While at least one handler is registered, closing the window (Alt+F4, the window manager)
//       only calls the handlers with an event {preventDefault(), isPreventDefault()}; async
//       handlers are awaited. When none prevented the default, the window is destroyed. A
//       prevented close leaves the window to the page, which ends it with the `window_close`
//       command. Resolves to a function that removes the handler.
//   framePainted(sketch)
//       Tells the shell that the page's frame is on the screen, described by `sketch`
//       ({width, height, boxes}): the shell stops painting the frame it showed before the page
//       could, and keeps the sketch to paint at the next start.
//   collectGarbage()
//       Tells the shell that the page let go of much and is idle: the web process collects the
//       page's JavaScript garbage (at most once every two seconds however often it is asked).
//
// Drag region: a primary-button press on an element marked with the attribute data-drag-region
// (or inside one) moves the window, and a double click there maximises or restores it. Presses
// whose default the page prevented, and presses on or inside buttons, links, form fields,
// editable text, anything that floats over the region (dialogs, popovers, menus, list boxes) or
// an element marked data-no-drag are left alone.
(() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sorvane;
  if (!channel || window.__SORVANE__) return;
  // The shell answers only messages that carry this key, which only this frame's copy holds.
  const key = '__SORVANE_BRIDGE_KEY__';
  const post = (message) => channel.postMessage(JSON.stringify({ ...message, key }));

  const pending = new Map();
  let nextId = 1;
  const listeners = new Map();
  const closeHandlers = new Set();

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        post({ kind: 'invoke', id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  function listen(event, handler) {
    const name = String(event);
    const entry = { handler };
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  function announceCloseInterest() {
    post({ kind: 'close-interest', active: closeHandlers.size > 0 });
  }

  function onCloseRequested(handler) {
    const entry = { handler };
    closeHandlers.add(entry);
    announceCloseInterest();
    return Promise.resolve(() => {
      if (closeHandlers.delete(entry)) announceCloseInterest();
    });
  }

  function framePainted(sketch) {
    post({ kind: 'frame-painted', sketch });
  }

  function collectGarbage() {
    post({ kind: 'collect-garbage' });
  }

  async function closeRequested() {
    let prevented = false;
    const event = {
      preventDefault() { prevented = true; },
      isPreventDefault() { return prevented; },
    };
    for (const entry of [...closeHandlers]) {
      try {
        await entry.handler(event);
      } catch (error) {
        console.error(error);
      }
    }
    if (!prevented) post({ kind: 'close' });
  }

  function deliverOne(message) {
    switch (message.kind) {
      case 'reply': {
        const call = pending.get(message.id);
        if (!call) return;
        pending.delete(message.id);
        if (message.ok) call.resolve(message.value);
        else call.reject(message.value);
        return;
      }
      case 'event': {
        const set = listeners.get(message.event);
        if (!set) return;
        for (const entry of [...set]) {
          try {
            entry.handler({ event: message.event, payload: message.payload });
          } catch (error) {
            console.error(error);
          }
        }
        return;
      }
      case 'close-requested':
        closeRequested();
        return;
    }
  }

  // The core delivers replies and events in batches, in the order it produced them.
  Object.defineProperty(window, '__SORVANE_DELIVER__', {
    value: (messages) => {
      for (const message of messages) deliverOne(message);
    },
  });

  Object.defineProperty(window, '__SORVANE__', {
    value: Object.freeze({ invoke, listen, onCloseRequested, framePainted, collectGarbage }),
    enumerable: true,
  });

  // Drag region.
  const noDrag =
    'button, a, input, textarea, select, option, label, [contenteditable], [data-no-drag], ' +
    'dialog, [role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [role="tooltip"], [popover]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const region = target.closest('[data-drag-region]');
    if (!region) return;
    const blocker = target.closest(noDrag);
    if (blocker && region.contains(blocker)) return;
    event.preventDefault();
    const op = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(op).catch((error) => console.error(error));
  });
})();
