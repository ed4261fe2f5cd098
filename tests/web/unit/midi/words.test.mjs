// What the MIDI section says, in words that read right: a refusal and where
// MIDI works, the ports ready, a receive's result and a send's.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as words from "../../../../web/src/midi/words.js";

// A message of the example's form: maker 00 20 32, IDs `device` and `model`, block number `block`.
const message = (block, { device = 0, model = 21, end = true } = {}) =>
  [0xf0, 0x00, 0x20, 0x32, device, model, 0x20, block >> 7, block & 0x7f, 0x01, ...(end ? [0xf7] : [])];
const dumpOf = (...messages) => Uint8Array.from(messages.flat());

test("a refusal says why, that files still work, and what a page from disk and Firefox do of their own", () => {
  const start = "MIDI with SysEx was refused (no). Files still work here.";
  const disk = " Browsers may refuse MIDI to a page opened from disk: for MIDI, open the page from its web address.";
  const firefox = " Firefox refuses without asking when no MIDI device is plugged in, " +
    "or when its add-on for this site was not allowed.";
  assert.equal(words.refused("no", { fromDisk: false, firefox: false }), start);
  assert.equal(words.refused("no", { fromDisk: true, firefox: false }), start + disk);
  assert.equal(words.refused("no", { fromDisk: false, firefox: true }), start + firefox);
  assert.equal(words.refused("no", { fromDisk: true, firefox: true }), start + disk + firefox);
  assert.equal(words.NO_WEB_MIDI, "This browser offers no Web MIDI: use the console tool with your MIDI tool, " +
    "or another browser. Files still work here.");
  assert.equal(words.FIREFOX_ASKS, "Firefox asks to allow MIDI through a site-permission add-on that it offers to " +
    "install; allow it. Without a MIDI device plugged in, Firefox may refuse after some seconds without asking.");
});

test("counts of one say one: ports, messages received and sent", () => {
  assert.equal(words.ready(1, 1), "MIDI ready: 1 input, 1 output.");
  assert.equal(words.ready(0, 2), "MIDI ready: 0 inputs, 2 outputs.");
  assert.equal(words.receiving(1), "1 message so far");
  assert.equal(words.receiving(2), "2 messages so far");
  assert.equal(words.sendBegins(1), "Sending 1 message ...");
  assert.equal(words.sendBegins(24), "Sending 24 messages ...");
  assert.equal(words.sending(3, 24, 1960), "3 of 24 sent, about 2.0 s left");
  assert.equal(words.sending(24, 24, 0), "24 of 24 sent, about 0.0 s left");
  assert.equal(words.sent(1, 1, null), "Sent 1 of 1 message.");
  assert.equal(words.sent(24, 24, null), "Sent 24 of 24 messages.");
  assert.equal(words.sent(3, 24, "Stopped."), "Sending stopped after 3 of 24 messages. Stopped.");
  assert.equal(words.sent(0, 1, "Out was unplugged."), "Sending stopped after 0 of 1 message. Out was unplugged.");
  assert.equal(words.skippedQuestion(1), "1 line of the text was skipped (see the messages) and are not in the dump. " +
    "Send it without them?");
  assert.equal(words.skippedQuestion(2), "2 lines of the text were skipped (see the messages) and are not in the " +
    "dump. Send it without them?");
  assert.equal(words.unfinished(300), "A message is unfinished after 300 ms of silence: waiting for its end. " +
    "Stop ends the receive and keeps what came.");
});

test("a receive tells its whole messages, their order, another device's, a cut-off end and why it ended", () => {
  assert.equal(words.received(dumpOf(message(0), message(1)), false, ""),
    "Received 2 messages, block numbers without a gap.");
  assert.equal(words.received(dumpOf(message(0)), false, "Stopped."),
    "Received 1 message, block numbers without a gap. Stopped.");
  assert.equal(words.received(dumpOf(message(0), message(2)), false, ""),
    "Received 2 messages, block numbers with a gap: messages were lost.");
  assert.equal(words.received(dumpOf(message(0), message(1, { end: false })), true, "In was unplugged."),
    "Received 1 message, block numbers without a gap. The last message is unfinished: the dump was cut off. " +
    "In was unplugged.");
  assert.equal(words.received(dumpOf(message(0), message(0, { device: 3, model: 9 }), message(1)), false, ""),
    "Received 2 messages, block numbers without a gap. Another device's: message 2 (IDs 3/9), not counted; " +
    "kept in the dump as received, not in the text.");
  // Another device's messages cut short before their IDs are named without them.
  assert.equal(words.received(dumpOf(message(0), [0xf0, 0x7e], [0xf0, 0x00, 0x20, 0x32, 0x05]), false, ""),
    "Received 1 message, block numbers without a gap. Another device's: message 2 (IDs -/-), message 3 (IDs 5/-), " +
    "not counted; kept in the dump as received, not in the text.");
  assert.equal(words.nothingReceived(""), "Nothing received.");
  assert.equal(words.nothingReceived("Stopped."), "Nothing received. Stopped.");
});
