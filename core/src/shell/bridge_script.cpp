#include "shell/bridge_script.hpp"

// window.__SHELL__:
//   core.invoke(name, args) -> Promise of the command's JSON value; rejects with its error text.
//   event.listen(name, handler) -> Promise of an unlisten function; handler({event, id, payload}).
// Invoke messages are JSON text {cmd, args}; the shell answers with JSON text or an error text.
// The shell delivers events in batches by calling __deliverBatch(batchText) in this
// world: a JSON array of [name, payload] pairs, in order.
std::string_view bridge_script() {
  return R"js((() => {
  'use strict';
  if (window.__SHELL__) return;
  const channel = window.webkit.messageHandlers.kelmo;
  const post = channel.postMessage.bind(channel);
  const textOf = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

  const invoke = (cmd, args) =>
    Promise.resolve()
      .then(() => post(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })))
      .then(
      (text) => JSON.parse(text),
      (error) => { throw textOf(error); });

  const listeners = new Map();
  let snapshot = null;
  let nextId = 1;
  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    return invoke('shell:event|listen', { event }).then(() => {
      const id = nextId++;
      listeners.set(id, { event: String(event), handler });
      snapshot = null;
      return () => {
        if (!listeners.delete(id)) return Promise.resolve();
        snapshot = null;
        return invoke('shell:event|unlisten', { event, id }).then(() => undefined);
      };
    });
  };
  // The listeners as they stood when an event began, kept until they change: a
  // listener added or removed by a handler counts from the next event on.
  const dispatch = (event, payload) => {
    if (!snapshot) snapshot = Array.from(listeners);
    for (const [id, entry] of snapshot) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (error) { console.error(error); }
    }
  };
  const deliverBatch = (batchText) => {
    let batch;
    try { batch = JSON.parse(batchText); } catch (_) { return; }
    if (!Array.isArray(batch)) return;
    for (const pair of batch) if (Array.isArray(pair)) dispatch(String(pair[0]), pair[1]);
  };

  const shell = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
    __deliverBatch: deliverBatch,
  });
  Object.defineProperty(window, '__SHELL__', { value: shell, writable: false, configurable: false, enumerable: false });
})();
)js";
}
