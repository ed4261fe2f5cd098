// The MIDI section: ports, receiving (with the dump as it arrived), comparing
// what the device holds with what it was sent, and sending paced. The pure
// work is in receive.js, compare.js and send.js, the receive by silence and
// the comparison's table in verify.js (the library's Verify uses them too);
// this module wires them to the browser's MIDI ports, timers and the page.
import { makeBytesOnSave, offer } from "../common/save_links.js";
import { decode, lineEndOf } from "../common/codec.js";
import { receivedName } from "../common/names.js";
import { blocksRunInOrder, byDevice, splitMessages } from "../transfer/receive.js";
import { sendPaced } from "../transfer/send.js";
import { midiEvents, receiveUnderWay, receiveUntilSilent, showVerification } from "../transfer/verify.js";
import { counted } from "../common/wording.js";

// The number fields of the section: whole numbers within a range that works.
const NUMBER_FIELDS = {
  silence: { min: 100, max: 60000, what: "ms" },
  pause: { min: 0, max: 10000, what: "ms" },
  "slow-pause": { min: 0, max: 60000, what: "ms" },
  "slow-bytes": { min: 1, max: 1000000, what: "bytes" },
};

const FIREFOX = /Firefox\//.test(navigator.userAgent);
// Chromium sends a message with a time stamp at that time; Firefox's own MIDI
// stack holds it until something else is sent, so that a send's last message
// would never leave. Elsewhere each message is sent at its time, unstamped.
const HONOURS_TIME_STAMPS = /Chrome\//.test(navigator.userAgent);

export function setUpMidi({ $, say, converter, editor, open, makeDump, takeEdits, reference, onSavedReceived }) {
  let midi = null;
  // The transfer under way: { port, end(reason), button }, or null.
  let receiving = null;
  let sending = null;
  // The dump last received, for a comparison with a file, and the number of its receive.
  let received = null;
  let captures = 0;

  // The value of a number field, or null, with the reason beside the field.
  function numberOf(id) {
    const { min, max, what } = NUMBER_FIELDS[id];
    const typed = $(id).value.trim();
    const ok = /^\d+$/.test(typed) && Number(typed) >= min && Number(typed) <= max;
    $(`${id}-error`).textContent = ok ? "" : `a whole number of ${what} from ${min} to ${max}`;
    $(id).setAttribute("aria-invalid", String(!ok));
    return ok ? Number(typed) : null;
  }
  for (const id of Object.keys(NUMBER_FIELDS)) $(id).addEventListener("input", () => numberOf(id));

  // Lists `ports`, keeping the one chosen while it is there.
  function fillPorts(select, ports) {
    const chosen = select.value;
    select.replaceChildren();
    for (const port of ports.values()) {
      if (port.state === "disconnected") continue;
      const option = document.createElement("option");
      option.value = port.id;
      option.textContent = port.name || port.id;
      select.append(option);
    }
    if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
    select.disabled = select.options.length === 0;
  }

  // Enables what may be used now. Focus never falls to the page: a button
  // disabled under the user's hand hands it to Stop, and back at the end.
  function showPorts() {
    const focused = document.activeElement;
    if (midi) {
      fillPorts($("midi-input"), midi.inputs);
      fillPorts($("midi-output"), midi.outputs);
    }
    // A receive and a send may run at once (a device that answers what it is
    // sent); two of a kind may not, here or in the library.
    for (const id of ["receive", "receive-compare"]) $(id).disabled = receiveUnderWay() || $("midi-input").disabled;
    $("send").disabled = !!sending || $("midi-output").disabled;
    $("stop").disabled = !receiving;
    $("stop-send").disabled = !sending;
    if (focused && focused.disabled) {
      const next = receiving ? $("stop") : sending ? $("stop-send") : focused.dataset.after;
      (typeof next === "string" ? $(next) : next)?.focus();
    }
    midiEvents.dispatchEvent(new Event("ports"));
  }
  midiEvents.addEventListener("receive", showPorts);

  // A port plugged in or out shows at once; one in use that goes ends its transfer.
  function portChanged(event) {
    showPorts();
    const gone = event.port && event.port.state === "disconnected";
    for (const transfer of [receiving, sending]) {
      if (transfer && gone && transfer.port.id === event.port.id) {
        transfer.end(`${event.port.name || event.port.id} was unplugged.`);
      }
    }
  }

  $("midi-connect").addEventListener("click", async () => {
    if (!navigator.requestMIDIAccess) {
      say("midi", "This browser offers no Web MIDI: use the console tool with your MIDI tool, or another browser. Files still work here.");
      return;
    }
    if (FIREFOX) {
      say("midi", "Firefox asks to allow MIDI through a site-permission add-on that it offers to " +
        "install; allow it. Without a MIDI device plugged in, Firefox may refuse after some seconds without asking.");
    }
    try {
      midi = await navigator.requestMIDIAccess({ sysex: true });
    } catch (error) {
      const fromDisk = location.protocol === "file:"
        ? " Browsers may refuse MIDI to a page opened from disk: for MIDI, open the page from its web address." : "";
      const firefox = FIREFOX ? " Firefox refuses without asking when no MIDI device is plugged in, " +
        "or when its add-on for this site was not allowed." : "";
      say("midi", `MIDI with SysEx was refused (${error.message || error}). Files still work here.${fromDisk}${firefox}`);
      return;
    }
    midi.onstatechange = portChanged;
    showPorts();
    say("midi", `MIDI ready: ${counted(midi.inputs.size, "input")}, ${counted(midi.outputs.size, "output")}.`);
  });

  // ---- Receiving ----

  const REQUEST_KEY = "dumpline.request";

  // The request typed, as one SysEx message: its bytes, null for none, or
  // undefined (with the reason beside the field) when it is none.
  function requestBytes() {
    const typed = $("request").value.trim();
    $("request-error").textContent = "";
    $("request").setAttribute("aria-invalid", "false");
    if (typed === "") return null;
    const words = typed.split(/[\s,]+/);
    const bytes = words.map((w) => (/^(0x)?[0-9a-f]{1,2}$/i.test(w) ? parseInt(w.replace(/^0x/i, ""), 16) : -1));
    const body = bytes.slice(1, -1);
    if (bytes.includes(-1) || bytes.length < 2 || bytes[0] !== 0xf0 || bytes[bytes.length - 1] !== 0xf7 ||
        body.some((b) => b >= 0x80)) {
      $("request-error").textContent = "one SysEx message in hex: F0, data bytes below 80, F7";
      $("request").setAttribute("aria-invalid", "true");
      return undefined;
    }
    return Uint8Array.from(bytes);
  }
  $("request").value = localStorage.getItem(REQUEST_KEY) ?? "";

  // Receives until the input has been silent for the time set, counted from
  // the last byte, while no message is unfinished; or until Stop. The request,
  // if any, is sent first. `then(dump, name, capture)` takes the dump
  // received, the name it is saved under and the number of the receive.
  async function receive(button, then) {
    const request = requestBytes();
    const silence = numberOf("silence");
    if (request === undefined || silence === null) {
      say("midi", request === undefined ? "Nothing received: the request is no SysEx message."
        : "Nothing received: the silence is no number that works.");
      return;
    }
    localStorage.setItem(REQUEST_KEY, $("request").value.trim());
    const input = midi.inputs.get($("midi-input").value);
    const transfer = receiveUntilSilent(input, silence, {
      // Progress is shown, not announced: the result is, once.
      onMessage: (stream) => { $("midi-progress").textContent = `${counted(stream.messages, "message")} so far`; },
      onUnfinished: () => say("midi", `A message is unfinished after ${silence} ms of silence: waiting for its end. ` +
        "Stop ends the receive and keeps what came."),
    });
    receiving = transfer;
    $("stop").dataset.after = button.id;
    showPorts();
    const output = request ? midi.outputs.get($("midi-output").value) : null;
    if (request && !output) transfer.end("The request was not sent: choose a port to send to.");
    else {
      output?.send(request);
      say("midi", request ? "Request sent; waiting for the dump." : "Waiting for the dump: start it on the device.");
    }
    const { stream, reason } = await transfer.done;
    receiving = null;
    $("midi-progress").textContent = "";
    showPorts();
    if (stream.bytes.length === 0) {
      say("midi", `Nothing received.${reason ? ` ${reason}` : ""}`);
      return;
    }
    const dump = Uint8Array.from(stream.bytes);
    received = dump.slice();
    const capture = ++captures;
    const name = `${receivedName(new Date())}.syx`;
    $("compare-file").disabled = false;
    // The backup is the device's bytes, whatever the converter makes of them.
    offer($("save-received"), () => received, name, received.length, { label: "Save the dump as received," });
    $("save-received").capture = capture;
    const unfinished = stream.inMessage ? " The last message is unfinished: the dump was cut off." : "";
    // Another device's messages are no messages of this dump: neither
    // counted nor checked for their block numbers.
    const { own, others } = byDevice(dump);
    const whole = own.filter((m) => m[m.length - 1] === 0xf7).length;
    const order = blocksRunInOrder(own) ? "block numbers without a gap"
      : "block numbers with a gap: messages were lost";
    const named = others.map((m) => `message ${m.number} (IDs ${m.device ?? "-"}/${m.model ?? "-"})`);
    const foreign = others.length
      ? ` Another device's: ${named.join(", ")}, not counted; kept in the dump as received, not in the text.` : "";
    await then(dump, name, capture);
    say("midi", `Received ${counted(whole, "message")}, ${order}.${foreign}${unfinished}` +
      `${reason ? ` ${reason}` : ""}`);
  }

  makeBytesOnSave($("save-received"), () => onSavedReceived($("save-received").capture));
  $("receive").addEventListener("click", () => receive($("receive"),
    (dump, name, capture) => open(dump, name, { where: "file", dump: true, received: capture })));
  $("receive-compare").addEventListener("click", () => {
    takeEdits();
    const wanted = reference();
    receive($("receive-compare"), (dump) => compare(dump, wanted, "the text"));
  });
  $("stop").addEventListener("click", () => receiving && receiving.end("Stopped."));
  $("compare-file").addEventListener("change", async () => {
    const file = $("compare-file").files[0];
    $("compare-file").value = "";
    if (!file || !received) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const lineEnd = lineEndOf(bytes);
    await compare(received, bytes[0] === 0xf0 ? { dump: bytes } : { text: decode(bytes, lineEnd), lineEnd }, file.name);
  });

  // ---- Comparing what the device holds with what it was sent ----

  const compare = (dump, wanted, name) => showVerification($("comparison"), converter, dump, wanted, name,
    { ids: { summary: "comparison-summary", table: "differences" }, announce: true });

  // ---- Sending, paced as the wire carries it ----

  $("send").addEventListener("click", async () => {
    takeEdits();
    const pause = numberOf("pause");
    const slowPause = numberOf("slow-pause");
    const slowBytes = numberOf("slow-bytes");
    if (pause === null || ($("slow").checked && (slowPause === null || slowBytes === null))) {
      say("midi", "Nothing sent: a pause or byte count is no number that works.");
      return;
    }
    const made = await makeDump();
    if (made.reason) {
      say("midi", `Nothing sent: ${made.reason}.`);
      return;
    }
    if (made.skipped && !window.confirm(`${counted(made.skipped, "line of the text was", "lines of the text were")} skipped ` +
        "(see the messages) and are not in the dump. Send it without them?")) {
      say("midi", "Nothing sent.");
      return;
    }
    const output = midi.outputs.get($("midi-output").value);
    const messages = splitMessages(made.dump);
    const settings = { pause, slow: $("slow").checked ? { pause: slowPause, bytes: slowBytes } : null };
    let stopped = null;
    sending = { port: output, end: (reason) => { stopped = reason; } };
    $("stop-send").dataset.after = "send";
    showPorts();
    const progress = $("send-progress");
    progress.hidden = false;
    progress.max = messages.length;
    progress.value = 0;
    say("midi", `Sending ${counted(messages.length, "message")} ...`);
    const clock = { now: () => performance.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)) };
    const sent = await sendPaced(messages, output, settings, clock, () => stopped !== null, (count, msLeft) => {
      progress.value = count;
      $("midi-progress").textContent = `${count} of ${messages.length} sent, about ${(msLeft / 1000).toFixed(1)} s left`;
    }, { timed: HONOURS_TIME_STAMPS });
    sending = null;
    progress.hidden = true;
    $("midi-progress").textContent = "";
    showPorts();
    const of = counted(messages.length, "message");
    if (stopped !== null) say("midi", `Sending stopped after ${sent} of ${of}. ${stopped}`);
    else say("midi", `Sent ${messages.length} of ${of}.`);
  });
  $("stop-send").addEventListener("click", () => sending && sending.end("Stopped."));
}
