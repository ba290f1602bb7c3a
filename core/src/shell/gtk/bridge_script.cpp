#include "shell/gtk/bridge_script.hpp"

#include "events/event_names.hpp"

// window.__SHELL__:
//   core.invoke(name, args) -> Promise of the command's JSON value; rejects with its error text.
//   event.listen(name, handler) -> Promise of an unlisten function; handler({event, id, payload}).
// Invoke messages are JSON text {cmd, args}; the shell answers with JSON text or an error text.
// The shell delivers events in batches by calling __deliverBatch(batchText, outputs) in
// this world: a JSON array of names each followed by the payloads of a run of that
// event, in order, and beside it the base64 of the terminal outputs among them.

// The script names the terminal output event itself.
static_assert(events::kPtyData == "pty://data");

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
  // Per event name, the listeners as they stood when an event began ([id, handler, ...]),
  // kept until they change: a listener added or removed by a handler counts from the next
  // event on. Plain index loops: an event may come a million times, and every iterator
  // it made would be garbage for the engine to collect.
  const snapshots = new Map();
  let nextId = 1;
  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    return invoke('shell:event|listen', { event }).then(() => {
      const id = nextId++;
      listeners.set(id, { event: String(event), handler });
      snapshots.clear();
      return () => {
        if (!listeners.delete(id)) return Promise.resolve();
        snapshots.clear();
        return invoke('shell:event|unlisten', { event, id }).then(() => undefined);
      };
    });
  };
  const snapshotOf = (event) => {
    let list = snapshots.get(event);
    if (list) return list;
    list = [];
    listeners.forEach((entry, id) => { if (entry.event === event) list.push(id, entry.handler); });
    snapshots.set(event, list);
    return list;
  };
  const dispatch = (event, payload) => {
    const list = snapshotOf(event);
    for (let i = 0; i < list.length; i += 2) {
      try { list[i + 1]({ event, id: list[i], payload }); } catch (error) { console.error(error); }
    }
  };
  // [name, [payload, ...], name, [payload, ...], ...]: a run of events of one name, in order.
  // A terminal output's base64 comes in `outputs` ({"0": text, ...}), not in the text: its
  // payload's "b64" is the output's number there, and the listeners get the text in its place.
  const deliverBatch = (batchText, outputs) => {
    let batch;
    try { batch = JSON.parse(batchText); } catch (_) { return; }
    if (!Array.isArray(batch)) return;
    for (let i = 0; i + 1 < batch.length; i += 2) {
      const event = String(batch[i]);
      const payloads = batch[i + 1];
      if (!Array.isArray(payloads)) continue;
      const outputOf = event === 'pty://data' && outputs !== null && typeof outputs === 'object';
      for (let j = 0; j < payloads.length; j++) {
        const payload = payloads[j];
        if (outputOf && payload && typeof payload.b64 === 'number') payload.b64 = String(outputs[payload.b64] ?? '');
        dispatch(event, payload);
      }
    }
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
