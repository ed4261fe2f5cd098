// The MIDI section: ports, receiving (with the dump as it arrived), comparing
// what the device holds with what it was sent, and sending paced. The section
// is one value (state.js), changed by its transitions and drawn from it by
// views.js; the receive by silence and the comparison's table are verify.js's
// (the library's Verify uses them too), the pacing send.js's. This module
// wires them to the page, with the browser's MIDI, the clock, the storage of
// the request and the document's functions handed in.
import { makeBytesOnSave, offer } from "../common/save_links.js";
import { decode, lineEndOf } from "../common/codec.js";
import { receivedName } from "../common/names.js";
import { splitMessages } from "../transfer/receive.js";
import { sendPaced } from "../transfer/send.js";
import { midiEvents, receiveUnderWay, receiveUntilSilent, showVerification } from "../transfer/verify.js";
import {
  accessGranted, accessRefused, checked, compared, dumpReceived, initialMidi, inputHeld, portsChosen, portsListed,
  receiveEnded, receiveProgressed, receiveStarted, said, sendEnded, sendProgressed, sendStarted, usingPort,
} from "./state.js";
import { drawControls, drawFields, drawProgress, drawStatus } from "./views.js";
import * as words from "./words.js";

const REQUEST_KEY = "dumpline.request";

// `requestAccess(options)` asks the browser for MIDI (null where it has none);
// `clock` gives { now(), sleep(ms), date() }; `storage` keeps the request
// typed; `confirm(question)` asks the user; `userAgent` and `fromDisk` (the
// page opened from a file) tell what the browser does of its own.
// `open`, `makeDump`, `takeEdits` are the document section's; `reference()`
// gives its text ({ text, lineEnd }) to compare with; `onSavedReceived(capture)`
// hears that the dump of that receive was saved.
export function setUpMidi({ $, converter, requestAccess, clock, storage, confirm, userAgent, fromDisk,
  open, makeDump, takeEdits, reference, onSavedReceived }) {
  const firefox = /Firefox\//.test(userAgent);
  // Chromium sends a message with a time stamp at that time; Firefox's own MIDI
  // stack holds it until something else is sent, so that a send's last message
  // would never leave. Elsewhere each message is sent at its time, unstamped.
  const timeStamps = /Chrome\//.test(userAgent);
  let state = initialMidi();
  // The browser's MIDI access, and the transfers under way: each as { end(reason) }.
  let midi = null;
  let receiver = null;
  let sender = null;

  function update(transition, ...args) {
    const before = state;
    state = transition(state, ...args);
    if (state !== before) draw(state, before);
  }

  const say = (text) => update(said, text);

  function draw(now, before) {
    // The library's buttons follow the ports and the receive under way.
    if (drawControls($, now, before)) midiEvents.dispatchEvent(new Event("ports"));
    drawProgress($, now, before);
    drawFields($, now, before);
    if (now.received !== before.received) {
      const { dump, name } = now.received;
      $("compare-file").disabled = false;
      // The backup is the device's bytes, whatever the converter makes of them.
      offer($("save-received"), () => dump, name, dump.length, { label: "Save the dump as received," });
    }
    drawStatus($("midi-status"), now, before);
  }

  // The choice of the lists as they show it: taken before each use.
  const takeChoice = () => update(portsChosen, $("midi-input").value, $("midi-output").value);

  // The field `id` as typed, checked: its value (null or undefined where it does not work).
  function field(id) {
    update(checked, id, $(id).value);
    return state.fields[id].value;
  }
  for (const id of ["silence", "pause", "slow-pause", "slow-bytes"]) $(id).addEventListener("input", () => field(id));

  const listPorts = () => {
    takeChoice();
    update(portsListed, [...midi.inputs.values()], [...midi.outputs.values()]);
  };

  // A port plugged in or out shows at once; one in use that goes ends its transfer.
  function portChanged(event) {
    listPorts();
    if (event.port?.state !== "disconnected") return;
    const gone = `${event.port.name || event.port.id} was unplugged.`;
    for (const kind of usingPort(state, event.port.id)) (kind === "receive" ? receiver : sender)?.end(gone);
  }

  midiEvents.addEventListener("receive", () => update(inputHeld, receiveUnderWay()));

  $("midi-connect").addEventListener("click", async () => {
    if (!requestAccess) {
      say(words.NO_WEB_MIDI);
      return;
    }
    if (firefox) say(words.FIREFOX_ASKS);
    try {
      midi = await requestAccess({ sysex: true });
    } catch (error) {
      update(accessRefused);
      say(words.refused(error.message || error, { fromDisk, firefox }));
      return;
    }
    midi.onstatechange = portChanged;
    update(accessGranted);
    listPorts();
    say(words.ready(midi.inputs.size, midi.outputs.size));
  });

  // ---- Receiving ----

  $("request").value = storage.getItem(REQUEST_KEY) ?? "";

  // Receives until the input has been silent for the time set, counted from
  // the last byte, while no message is unfinished; or until Stop. The request,
  // if any, is sent first. `then(dump, name, capture)` takes the dump
  // received, the name it is saved under and the number of the receive.
  async function receive(button, then) {
    const request = field("request");
    const silence = field("silence");
    if (request === undefined || silence === null) {
      say(request === undefined ? "Nothing received: the request is no SysEx message."
        : "Nothing received: the silence is no number that works.");
      return;
    }
    storage.setItem(REQUEST_KEY, $("request").value.trim());
    takeChoice();
    const input = midi.inputs.get(state.input);
    const transfer = receiveUntilSilent(input, silence, {
      // Progress is shown, not announced: the result is, once.
      onMessage: (stream) => update(receiveProgressed, stream.messages),
      onUnfinished: () => say(words.unfinished(silence)),
    });
    receiver = transfer;
    update(receiveStarted, button, input.id);
    const output = request ? midi.outputs.get(state.output) : null;
    if (request && !output) transfer.end("The request was not sent: choose a port to send to.");
    else {
      output?.send(request);
      say(request ? "Request sent; waiting for the dump." : "Waiting for the dump: start it on the device.");
    }
    const { stream, reason } = await transfer.done;
    receiver = null;
    update(receiveEnded);
    if (stream.bytes.length === 0) {
      say(words.nothingReceived(reason));
      return;
    }
    const dump = Uint8Array.from(stream.bytes);
    // A copy of its own: the bytes handed on may go to the converter's worker.
    update(dumpReceived, dump.slice(), `${receivedName(clock.date())}.syx`);
    const { name, capture } = state.received;
    // Told once `then` is done with it; worded first, since `then` may hand its bytes on.
    const told = words.received(dump, stream.inMessage, reason);
    await then(dump, name, capture);
    say(told);
  }

  makeBytesOnSave($("save-received"), () => onSavedReceived(state.received.capture));
  $("receive").addEventListener("click", () => receive("receive",
    (dump, name, capture) => open(dump, name, { where: "file", dump: true, received: capture })));
  $("receive-compare").addEventListener("click", () => {
    takeEdits();
    const wanted = reference();
    receive("receive-compare", (dump) => compare(dump, wanted, "the text"));
  });
  $("stop").addEventListener("click", () => receiver?.end("Stopped."));
  $("compare-file").addEventListener("change", async () => {
    const file = $("compare-file").files[0];
    $("compare-file").value = "";
    if (!file || !state.received) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const lineEnd = lineEndOf(bytes);
    await compare(state.received.dump, bytes[0] === 0xf0 ? { dump: bytes } : { text: decode(bytes, lineEnd), lineEnd },
      file.name);
  });

  // ---- Comparing what the device holds with what it was sent ----

  const compare = async (dump, wanted, name) => update(compared, await showVerification($("comparison"), converter,
    dump, wanted, name, { ids: { summary: "comparison-summary", table: "differences" }, announce: true }));

  // ---- Sending, paced as the wire carries it ----

  $("send").addEventListener("click", async () => {
    takeEdits();
    const pause = field("pause");
    const slowPause = field("slow-pause");
    const slowBytes = field("slow-bytes");
    const slow = $("slow").checked;
    if (pause === null || (slow && (slowPause === null || slowBytes === null))) {
      say("Nothing sent: a pause or byte count is no number that works.");
      return;
    }
    const made = await makeDump();
    if (made.reason) {
      say(`Nothing sent: ${made.reason}.`);
      return;
    }
    if (made.skipped && !confirm(words.skippedQuestion(made.skipped))) {
      say("Nothing sent.");
      return;
    }
    takeChoice();
    const output = midi.outputs.get(state.output);
    const messages = splitMessages(made.dump);
    const settings = { pause, slow: slow ? { pause: slowPause, bytes: slowBytes } : null };
    let stopped = null;
    sender = { end: (reason) => { stopped = reason; } };
    update(sendStarted, output?.id, messages.length);
    say(words.sendBegins(messages.length));
    const sent = await sendPaced(messages, output, settings, clock, () => stopped !== null,
      (count, msLeft) => update(sendProgressed, count, msLeft), { timed: timeStamps });
    sender = null;
    update(sendEnded);
    say(words.sent(sent, messages.length, stopped));
  });
  $("stop-send").addEventListener("click", () => sender?.end("Stopped."));
}
