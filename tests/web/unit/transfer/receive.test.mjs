import { test } from "node:test";
import assert from "node:assert/strict";
import { blocksInOrder, blocksRunInOrder, byDevice, createReceiver, splitMessages } from "../../../../web/src/transfer/receive.js";

const message = (block, payload) =>
  [0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, block >> 7, block & 0x7f, ...Buffer.from(payload), 0xf7];

test("messages come out whole over any split into pieces, realtime bytes anywhere", () => {
  const dump = [...message(0, "NAME a"), ...message(1, "KNOB 1"), ...message(2, "")];
  let seed = 3;
  const next = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  for (let round = 0; round < 300; round++) {
    // Clock and active sensing wherever they stand, a note before the dump.
    const stream = [0x90, 0x40, 0x7f];
    for (const b of dump) {
      if (next() < 0.2) stream.push(next() < 0.5 ? 0xf8 : 0xfe);
      stream.push(b);
    }
    const receiver = createReceiver();
    for (let at = 0; at < stream.length;) {
      const size = 1 + Math.floor(next() * 8);
      receiver.take(stream.slice(at, at + size));
      at += size;
    }
    assert.deepEqual(receiver.bytes, dump);
    assert.equal(receiver.messages, 3);
    assert.equal(receiver.inMessage, false);
  }
});

test("a message cut off is told as unfinished", () => {
  const receiver = createReceiver();
  receiver.take(message(0, "a").slice(0, 6));
  assert.equal(receiver.inMessage, true);
  assert.equal(receiver.messages, 0);
});

test("block numbers are checked from 0, through the 7-bit boundary", () => {
  const run = (blocks) => Uint8Array.from(blocks.flatMap((b) => message(b, "x")));
  assert.equal(blocksInOrder(run([0, 1, 2])), true);
  assert.equal(blocksInOrder(run(Array.from({ length: 130 }, (_, k) => k))), true);
  assert.equal(blocksInOrder(run([0, 2])), false);
  assert.equal(blocksInOrder(run([1, 2])), false);
  assert.equal(splitMessages(run([0, 1, 2])).length, 3);
});

test("another device's messages are named apart, and the block check is of the device's own", () => {
  const other = (block) => message(block, "x").map((b, i) => (i === 4 || i === 5 ? 9 : b));
  // 5 messages, one of IDs 9/9, 19 more, and a last one cut short.
  const capture = Uint8Array.from([...Array.from({ length: 5 }, (_, k) => message(k, "x")).flat(), ...other(3),
    ...Array.from({ length: 19 }, (_, k) => message(k + 5, "x")).flat(), ...message(24, "x").slice(0, 10)]);
  const { own, others } = byDevice(capture);
  assert.deepEqual(others, [{ number: 6, device: 9, model: 9 }]);
  assert.equal(own.length, 25);
  assert.equal(blocksRunInOrder(own), true);
  assert.equal(blocksInOrder(capture), false);
});

test("a dump is split into the exact bytes of each message, as they are sent one by one", () => {
  const dump = Uint8Array.from([0x7f, ...message(0, "NAME a"), ...message(1, ""), ...message(2, "KNOB 1")]);
  const parts = splitMessages(dump).map((m) => [...m]);
  assert.deepEqual(parts, [message(0, "NAME a"), message(1, ""), message(2, "KNOB 1")]);
});

test("a message too short to carry a block number breaks the order; one cut off after it does not", () => {
  const run = (...messages) => Uint8Array.from(messages.flat());
  assert.equal(blocksInOrder(run(message(0, "x"), [0xf0, 0x7e, 0x00, 0xf7], message(1, "y"))), false);
  assert.equal(blocksInOrder(run([0xf0, 0x7e, 0x00, 0xf7])), false);
  assert.equal(blocksInOrder(run([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, 0x00, 0xf7])), false);
  assert.equal(blocksInOrder(run(message(0, "x"), message(1, "y").slice(0, 9))), true);
});
