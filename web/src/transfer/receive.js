// Receiving a dump: the SysEx messages of a MIDI input, whatever pieces they
// arrive in. Pure: the page hands over each piece as it comes.

// A receiver: `take(piece)` adds a piece of MIDI bytes. Realtime bytes (F8 to
// FF: clock, active sensing) are dropped wherever they stand; other bytes
// outside a message belong to other MIDI messages and are dropped too.
// `bytes` holds the messages in order, `messages` counts the whole ones, and
// `inMessage` tells that the last one is unfinished.
export function createReceiver() {
  const receiver = { bytes: [], messages: 0, inMessage: false };
  receiver.take = (piece) => {
    for (const b of piece) {
      if (b >= 0xf8) continue;
      if (b === 0xf0) {
        receiver.inMessage = true;
      } else if (!receiver.inMessage) {
        continue;
      }
      receiver.bytes.push(b);
      if (b === 0xf7) {
        receiver.inMessage = false;
        receiver.messages++;
      }
    }
  };
  return receiver;
}

// The messages of `dump`, each from its F0 to the next F0 or the end.
export function splitMessages(dump) {
  const messages = [];
  for (let start = dump.indexOf(0xf0); start >= 0;) {
    const next = dump.indexOf(0xf0, start + 1);
    messages.push(dump.subarray(start, next === -1 ? dump.length : next));
    start = next;
  }
  return messages;
}

// The messages of a capture by device: `own`, those with the maker and IDs
// of the first (bytes 1 to 6, as far as a message cut short has them), and
// `others`, another device's, each as its place in the capture (from 1) and
// its IDs.
export function byDevice(dump) {
  const messages = splitMessages(dump);
  const own = [];
  const others = [];
  messages.forEach((message, k) => {
    if (message.subarray(1, 7).some((b, i) => b !== messages[0][i + 1])) {
      others.push({ number: k + 1, device: message[4], model: message[5] });
    } else {
      own.push(message);
    }
  });
  return { own, others };
}

// Whether the block numbers of the dump's messages run from 0 without a gap.
export const blocksInOrder = (dump) => blocksRunInOrder(splitMessages(dump));

// Whether the block numbers of `messages` run from 0 without a gap.
export function blocksRunInOrder(messages) {
  let expected = 0;
  for (const message of messages) {
    if (message.length < 9) return false;
    if (((message[7] << 7) | message[8]) !== expected) return false;
    expected = (expected + 1) & 0x3fff;
  }
  return true;
}
