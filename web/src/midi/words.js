// What the MIDI section says: its status lines and progress, from plain
// facts. Pure.
import { blocksRunInOrder, byDevice } from "../transfer/receive.js";
import { counted } from "../common/wording.js";

export const NO_WEB_MIDI = "This browser offers no Web MIDI: use the console tool with your MIDI tool, or another " +
  "browser. Files still work here.";
export const FIREFOX_ASKS = "Firefox asks to allow MIDI through a site-permission add-on that it offers to install; " +
  "allow it. Without a MIDI device plugged in, Firefox may refuse after some seconds without asking.";

// MIDI refused with `why` (the browser's words), on a page opened from disk
// (`fromDisk`) or in Firefox (`firefox`), which refuse for reasons of their own.
export function refused(why, { fromDisk, firefox }) {
  const disk = fromDisk
    ? " Browsers may refuse MIDI to a page opened from disk: for MIDI, open the page from its web address." : "";
  const own = firefox ? " Firefox refuses without asking when no MIDI device is plugged in, " +
    "or when its add-on for this site was not allowed." : "";
  return `MIDI with SysEx was refused (${why}). Files still work here.${disk}${own}`;
}

export const ready = (inputs, outputs) => `MIDI ready: ${counted(inputs, "input")}, ${counted(outputs, "output")}.`;

// ---- Receiving ----

export const unfinished = (silence) => `A message is unfinished after ${silence} ms of silence: waiting for its end. ` +
  "Stop ends the receive and keeps what came.";

export const receiving = (messages) => `${counted(messages, "message")} so far`;

// `reason` (why the receive ended, "" for a silence) after `text`.
const withReason = (text, reason) => `${text}${reason ? ` ${reason}` : ""}`;

export const nothingReceived = (reason) => withReason("Nothing received.", reason);

// What is said of the dump received (its bytes, whether its last message is
// unfinished and why the receive ended): another device's messages are no
// messages of this dump, neither counted nor checked for their block numbers.
export function received(dump, inMessage, reason) {
  const { own, others } = byDevice(dump);
  const whole = own.filter((m) => m[m.length - 1] === 0xf7).length;
  const order = blocksRunInOrder(own) ? "block numbers without a gap" : "block numbers with a gap: messages were lost";
  const named = others.map((m) => `message ${m.number} (IDs ${m.device ?? "-"}/${m.model ?? "-"})`);
  const foreign = others.length
    ? ` Another device's: ${named.join(", ")}, not counted; kept in the dump as received, not in the text.` : "";
  const cut = inMessage ? " The last message is unfinished: the dump was cut off." : "";
  return withReason(`Received ${counted(whole, "message")}, ${order}.${foreign}${cut}`, reason);
}

// ---- Sending ----

export const skippedQuestion = (skipped) => `${counted(skipped, "line of the text was", "lines of the text were")} ` +
  "skipped (see the messages) and are not in the dump. Send it without them?";

export const sendBegins = (total) => `Sending ${counted(total, "message")} ...`;

export const sending = (sent, total, msLeft) => `${sent} of ${total} sent, about ${(msLeft / 1000).toFixed(1)} s left`;

// The end of a send of `total` messages of which `sent` were handed over,
// `stopped` the reason it was stopped, or null.
export const sent = (sent, total, stopped) => (stopped !== null
  ? `Sending stopped after ${sent} of ${counted(total, "message")}. ${stopped}`
  : `Sent ${total} of ${counted(total, "message")}.`);
