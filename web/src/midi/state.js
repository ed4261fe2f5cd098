// The MIDI section as one value, changed only by the transitions below, from
// which the section draws its port lists, buttons, progress and status.
// Pure: no DOM, no ports. The browser's MIDI access and the transfers under
// way (their ports, and how each is ended) stay with the section (section.js);
// this value says what they are.
//
// The value:
//   access    "none" until MIDI is asked for, then "granted" or "refused"
//   inputs, outputs  the ports that can be used, { id, name }, in the browser's order
//   input, output    the id of the port chosen in each list, "" when it is empty
//   held      whether a receive, here or in the library, holds the input: one at a time
//   receiving the receive under way here: { button, port, messages }, or null
//   back      the button that started the last receive, which takes the focus
//             back from Stop at its end
//   sending   the send under way: { port, total, sent }, or null
//   progress  the progress line, as the receive or send under way last told it
//   received  the dump last received: { dump, name, capture }, capture the
//             number of its receive; null until one came
//   captures  the receives that gave a dump
//   compared  the summary of the last comparison, "" until one
//   fields    the fields as last checked, by id: { value, error } (fields.js)
//   notice    the status line; told counts the notices said, each shown as it is said
import { checkField } from "./fields.js";
import * as words from "./words.js";

export function initialMidi() {
  return {
    access: "none", inputs: [], outputs: [], input: "", output: "", held: false, receiving: null, back: null,
    sending: null, progress: "", received: null, captures: 0, compared: "", fields: {}, notice: "", told: 0,
  };
}

// The ports chosen as the lists show them now (the user, or a script, may have chosen another).
export const portsChosen = (state, input, output) => (input === state.input && output === state.output ? state
  : { ...state, input, output });

// The ports listed anew from the browser's (`inputs`, `outputs`: its ports,
// { id, name, state }): those unplugged are left out; the one chosen stays
// chosen while it is listed, else the first is.
export function portsListed(state, inputs, outputs) {
  const usable = (ports) => ports.filter((port) => port.state !== "disconnected")
    .map((port) => ({ id: port.id, name: port.name || port.id }));
  const kept = (ports, chosen) => (ports.some((port) => port.id === chosen) ? chosen : ports[0]?.id ?? "");
  const [ins, outs] = [usable(inputs), usable(outputs)];
  return { ...state, inputs: ins, outputs: outs, input: kept(ins, state.input), output: kept(outs, state.output) };
}

export const accessGranted = (state) => ({ ...state, access: "granted" });
export const accessRefused = (state) => ({ ...state, access: "refused" });

// Whether a receive, of this section or the library's, holds the input.
export const inputHeld = (state, held) => (held === state.held ? state : { ...state, held });

// The field `id` checked as typed.
export const checked = (state, id, typed) => ({ ...state, fields: { ...state.fields, [id]: checkField(id, typed) } });

// A receive started by `button` from the input `port`: it holds the input.
export const receiveStarted = (state, button, port) => ({ ...state, held: true, back: button,
  receiving: { button, port, messages: 0 } });

export const receiveProgressed = (state, messages) => (state.receiving
  ? { ...state, receiving: { ...state.receiving, messages }, progress: words.receiving(messages) } : state);

export const receiveEnded = (state) => ({ ...state, receiving: null, progress: "" });

// A receive gave `dump`, offered as `name`: it is the dump last received, with the next number.
export const dumpReceived = (state, dump, name) => ({ ...state, captures: state.captures + 1,
  received: { dump, name, capture: state.captures + 1 } });

export const compared = (state, summary) => ({ ...state, compared: summary });

// A send of `total` messages started to the output `port`.
export const sendStarted = (state, port, total) => ({ ...state, sending: { port, total, sent: 0 } });

export const sendProgressed = (state, sent, msLeft) => (state.sending
  ? { ...state, sending: { ...state.sending, sent }, progress: words.sending(sent, state.sending.total, msLeft) }
  : state);

export const sendEnded = (state) => ({ ...state, sending: null, progress: "" });

// Said anew even when it is the same words: the status line shows them again.
export const said = (state, notice) => ({ ...state, notice, told: state.told + 1 });

// ---- What the section draws from it ----

// Which controls can be used. A receive and a send may run at once (a device
// that answers what it is sent); two of a kind may not, here or in the library.
export function controls(state) {
  return {
    receive: !state.held && state.inputs.length > 0, send: !state.sending && state.outputs.length > 0,
    stop: state.receiving !== null, stopSend: state.sending !== null, compareFile: state.received !== null,
  };
}

// Where the focus goes from the control `focused` (its id), which was just
// disabled under the user's hand: to the Stop of a transfer under way, or,
// from a Stop at its transfer's end, back to the button that started it;
// null where it stays.
export function focusFrom(state, focused) {
  if (state.receiving) return "stop";
  if (state.sending) return "stop-send";
  return focused === "stop" ? state.back : focused === "stop-send" ? "send" : null;
}

// The transfers under way ("receive", "send") that use the port `id`: a port
// unplugged ends them.
export const usingPort = (state, id) => [["receive", state.receiving], ["send", state.sending]]
  .filter(([, transfer]) => transfer?.port === id).map(([kind]) => kind);

// Whether what the section shows of its ports and transfers changed from
// `before`: the lists, and which transfers hold the ports. (The choice is
// the lists' own: portsListed draws it with them.) The library's buttons
// follow these.
export const portsChanged = (state, before) => state.inputs !== before.inputs || state.outputs !== before.outputs ||
  state.held !== before.held || !state.receiving !== !before.receiving || !state.sending !== !before.sending;
