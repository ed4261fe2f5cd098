// What the MIDI section shows, drawn from its state (state.js): small views,
// each of one part of the section, each given the state drawn and the one
// drawn before it, drawing only what changed.
import { controls, focusFrom, portsChanged } from "./state.js";

// The port list `select` as `ports` lists them, `chosen` chosen; disabled when empty.
function drawPorts(select, ports, chosen) {
  select.replaceChildren(...ports.map((port) => {
    const option = document.createElement("option");
    option.value = port.id;
    option.textContent = port.name;
    return option;
  }));
  select.value = chosen;
  select.disabled = ports.length === 0;
}

// The port lists and the buttons, and the focus: it never falls to the page.
// A control disabled under the user's hand hands it to Stop, and Stop back at
// the end. True when they changed.
export function drawControls($, now, before) {
  if (!portsChanged(now, before)) return false;
  const focused = document.activeElement;
  if (now.inputs !== before.inputs) drawPorts($("midi-input"), now.inputs, now.input);
  if (now.outputs !== before.outputs) drawPorts($("midi-output"), now.outputs, now.output);
  const can = controls(now);
  for (const id of ["receive", "receive-compare"]) $(id).disabled = !can.receive;
  $("send").disabled = !can.send;
  $("stop").disabled = !can.stop;
  $("stop-send").disabled = !can.stopSend;
  if (focused?.disabled) {
    const next = focusFrom(now, focused.id);
    if (next) $(next).focus();
  }
  return true;
}

// The progress line, and the bar of the send under way.
export function drawProgress($, now, before) {
  if (now.progress !== before.progress) $("midi-progress").textContent = now.progress;
  if (now.sending === before.sending) return;
  const bar = $("send-progress");
  bar.hidden = !now.sending;
  if (!now.sending) return;
  bar.max = now.sending.total;
  bar.value = now.sending.sent;
}

// The reason beside each field checked, and the field marked invalid where
// its value does not work.
export function drawFields($, now, before) {
  for (const [id, field] of Object.entries(now.fields)) {
    if (field === before.fields?.[id]) continue;
    $(`${id}-error`).textContent = field.error;
    $(id).setAttribute("aria-invalid", String(field.error !== ""));
  }
}

// The status line, set only when its words change, so that a screen reader
// tells a result once.
export function drawStatus(status, now, before) {
  if (now.told !== before.told && status.textContent !== now.notice) status.textContent = now.notice;
}
