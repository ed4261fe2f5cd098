// What a backup's capture holds: the dumps in it, and the device and model
// IDs that its messages carry. Each dump of this maker numbers its messages
// from 0 (bytes 7 and 8 of a message, high 7 bits first), so a capture in
// which the numbers start again holds two dumps, which are never one entry.
// Pure.
import { splitMessages } from "../transfer/receive.js";

const LAST_BLOCK = 16383;
// 127 is the ID that names no device in particular: a request that names
// it asks any device, and the console tool writes it into a dump whose IDs
// it does not know.
const ANY = 0x7f;

const ofMaker = (message) => message[0] === 0xf0 && message[1] === 0x00 && message[2] === 0x20 && message[3] === 0x32;

// The block number of a message of this maker long enough to carry one, else null.
function blockOf(message) {
  return message.length >= 10 && ofMaker(message) ? (message[7] << 7) | message[8] : null;
}

// The dumps of `capture`, in order, each a copy of its own: a new one starts
// at each message whose block number is 0 again (but not where 0 follows
// 16383, the last number two bytes carry, from which a long dump's numbers
// run on from 0).
export function splitDumps(capture) {
  const dumps = [];
  let start = null;
  let previous = null;
  for (const message of splitMessages(capture)) {
    const block = blockOf(message);
    const at = message.byteOffset - capture.byteOffset;
    if (start === null) start = at;
    else if (block === 0 && previous !== LAST_BLOCK) {
      dumps.push(capture.slice(start, at));
      start = at;
    }
    previous = block;
  }
  if (start !== null) dumps.push(capture.slice(start));
  return dumps;
}

export const sameBytes = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);

// `dumps` with each run of the same dump back to back as one: [{ dump, copies }].
export function distinctDumps(dumps) {
  const runs = [];
  for (const dump of dumps) {
    const last = runs.at(-1);
    if (last && sameBytes(last.dump, dump)) last.copies++;
    else runs.push({ dump, copies: 1 });
  }
  return runs;
}

// The device and model IDs that a request of this maker names
// (F0 00 20 32 device model ...), as parseRequest reads it: its items, each a
// byte or a placeholder. Null when it names none: another maker's request,
// a placeholder there, or 127.
export function idsNamedBy(items) {
  const [device, model] = [items[4], items[5]];
  const named = (id) => typeof id === "number" && id !== ANY;
  if (items.length < 7 || !ofMaker(items) || !named(device) || !named(model)) return null;
  return { device, model };
}

// The IDs of the first message of this maker in `dump` when both name a
// device (neither is 127), else null: what the other answers are held to
// when the request names none.
export function idsOf(dump) {
  const first = splitMessages(dump).find((message) => message.length >= 7 && ofMaker(message));
  return first && first[4] !== ANY && first[5] !== ANY ? { device: first[4], model: first[5] } : null;
}

// The IDs of the first message of this maker in `dump` that names another
// device or model than `expected` ({ device, model }), or null when none
// does. An ID of 127 in a message names no other.
export function otherIds(dump, expected) {
  const differs = (id, wanted) => id !== ANY && id !== wanted;
  for (const message of splitMessages(dump)) {
    if (message.length < 7 || !ofMaker(message)) continue;
    if (differs(message[4], expected.device) || differs(message[5], expected.model)) {
      return { device: message[4], model: message[5] };
    }
  }
  return null;
}
