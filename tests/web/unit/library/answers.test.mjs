import { test } from "node:test";
import assert from "node:assert/strict";
import { distinctDumps, idsNamedBy, idsOf, otherIds, sameBytes, splitDumps } from "../../../../web/src/library/answers.js";

// A message of this maker: device, model, block number, payload.
const message = (block, { device = 0, model = 0x15, payload = [block & 0x7f] } = {}) =>
  [0xf0, 0x00, 0x20, 0x32, device, model, 0x20, block >> 7, block & 0x7f, ...payload, 0xf7];
const dumpOf = (...blocks) => blocks.flatMap((block) => message(block));

test("a capture split into dumps where the block numbers start again at 0", () => {
  const a = dumpOf(0, 1, 2);
  const b = [...message(0, { payload: [9, 9] }), ...message(1)];
  const other = [0xf0, 0x01, 0x02, 0xf7];
  const otherZeros = [0xf0, 0x01, 0x20, 0x32, 0x00, 0x15, 0x20, 0x00, 0x00, 0x01, 0xf7];
  // The echo of a request: a message of this maker too short to carry a block number.
  const echo = [0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x30, 0x00, 0xf7];
  for (const [name, capture, expected] of [
    ["one dump", a, [a]],
    ["two", [...a, ...b], [a, b]],
    ["the same twice", [...a, ...a], [a, a]],
    ["one message each", dumpOf(0, 0, 0), [message(0), message(0), message(0)]],
    ["no payload", [...message(0, { payload: [] }), ...message(0, { payload: [] })],
      [message(0, { payload: [] }), message(0, { payload: [] })]],
    ["nothing", [], []],
    // A dump that does not start at 0 ends where another does.
    ["cut at its start", [...dumpOf(5, 6), ...a], [dumpOf(5, 6), a]],
    // Block numbers run on from 0 after 16383: one dump.
    ["past 16383", dumpOf(16382, 16383, 0, 1), [dumpOf(16382, 16383, 0, 1)]],
    ["another maker's messages stay in their dump", [...a, ...other, ...b], [[...a, ...other], b]],
    ["another maker's alone", [...other, ...other], [[...other, ...other]]],
    ["echoes", [...echo, ...echo], [[...echo, ...echo]]],
    // Too short to carry a block number, of this maker or not.
    ["short ones", [...echo.slice(0, 6), 0xf7, ...echo.slice(0, 6), 0xf7], [[...echo.slice(0, 6), 0xf7,
      ...echo.slice(0, 6), 0xf7]]],
    ["another maker's with zeros where a block number stands", [...a, ...otherZeros, ...b], [[...a, ...otherZeros], b]],
    ["bytes before the first message are none", [0x01, 0x02, ...a], [a]],
  ]) {
    const dumps = splitDumps(Uint8Array.from(capture));
    assert.deepEqual(dumps.map((dump) => Array.from(dump)), expected, name);
    for (const dump of dumps) assert.equal(dump.byteLength, dump.buffer.byteLength, `${name}: a copy of its own`);
  }
  // A capture that is part of a larger buffer splits at its own offsets.
  const larger = Uint8Array.from([0xf0, 0x7f, 0xf7, ...a, ...b]);
  assert.deepEqual(splitDumps(larger.subarray(3)).map((dump) => Array.from(dump)), [a, b]);
  // Block 1 (in the low byte) and 128 (in the high one) are no block 0.
  assert.equal(splitDumps(Uint8Array.from([...a, ...message(1), ...message(128)])).length, 1);
});

test("runs of the same dump back to back counted as one", () => {
  const a = Uint8Array.from(dumpOf(0, 1));
  const b = Uint8Array.from(dumpOf(0));
  const runs = distinctDumps([a, a.slice(), b, a]);
  assert.deepEqual(runs.map((run) => [Array.from(run.dump), run.copies]), [[Array.from(a), 2], [Array.from(b), 1],
    [Array.from(a), 1]]);
  assert.deepEqual(distinctDumps([]), []);
  assert.equal(sameBytes(Uint8Array.of(1, 2), Uint8Array.of(1, 2, 3)), false);
  assert.equal(sameBytes(Uint8Array.of(1, 2), Uint8Array.of(1, 3)), false);
});

test("the IDs a request names: a request of this maker, neither of them a placeholder or 127", () => {
  const place = { bytes: 1, max: 127 };
  for (const [items, expected] of [
    [[0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x30, place, 0xf7], { device: 0, model: 0x15 }],
    [[0xf0, 0x00, 0x20, 0x32, 0x05, 0x63, 0xf7], { device: 5, model: 0x63 }],
    [[0xf0, 0x00, 0x20, 0x32, 0x05, 0xf7], null],
    [[0xf0, 0x00, 0x20, 0x32, place, 0x15, 0x30, 0xf7], null],
    [[0xf0, 0x00, 0x20, 0x32, 0x00, place, 0x30, 0xf7], null],
    [[0xf0, 0x00, 0x20, 0x32, 0x7f, 0x15, 0x30, 0xf7], null],
    [[0xf0, 0x00, 0x20, 0x32, 0x00, 0x7f, 0x30, 0xf7], null],
    [[0xf0, 0x01, 0x20, 0x32, 0x00, 0x15, 0x30, 0xf7], null],
    [[0xf0, 0x00, 0x21, 0x32, 0x00, 0x15, 0x30, 0xf7], null],
    [[0xf0, 0x00, 0x20, 0x33, 0x00, 0x15, 0x30, 0xf7], null],
    [[0xf1, 0x00, 0x20, 0x32, 0x00, 0x15, 0x30, 0xf7], null],
  ]) {
    assert.deepEqual(idsNamedBy(items), expected, JSON.stringify(items));
  }
});

test("the IDs of an answer, and the first message that names other ones", () => {
  const bytes = (...messages) => Uint8Array.from(messages.flat());
  const own = message(0);
  const other = message(1, { device: 5, model: 99 });
  const any = message(1, { device: 0x7f, model: 0x7f });
  const otherMaker = [0xf0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xf7];
  const short = [0xf0, 0x00, 0x20, 0x32, 0x09, 0xf7];
  for (const [name, dump, first] of [
    ["its first message's", bytes(own, other), { device: 0, model: 0x15 }],
    ["after another maker's", bytes(otherMaker, short, other), { device: 5, model: 99 }],
    ["127 names none", bytes(any, own), null],
    ["a device of 127", bytes(message(0, { device: 0x7f })), null],
    ["a model of 127", bytes(message(0, { model: 0x7f })), null],
    ["none of this maker", bytes(otherMaker), null],
    ["the echo of a request", bytes([0xf0, 0x00, 0x20, 0x32, 0x01, 0x02, 0xf7]), { device: 1, model: 2 }],
  ]) {
    assert.deepEqual(idsOf(dump), first, name);
  }
  const expected = { device: 0, model: 0x15 };
  for (const [name, dump, found] of [
    ["the same", bytes(own, own), null],
    ["another device", bytes(own, other), { device: 5, model: 99 }],
    ["another model alone", bytes(message(0, { model: 0x16 })), { device: 0, model: 0x16 }],
    ["another device alone", bytes(message(0, { device: 1 })), { device: 1, model: 0x15 }],
    ["127 is any", bytes(any, message(0, { device: 0x7f }), message(0, { model: 0x7f })), null],
    ["the first that differs", bytes(own, message(1, { device: 2 }), other), { device: 2, model: 0x15 }],
    ["another maker's and short ones are no device's", bytes(otherMaker, short), null],
    ["the shortest that names IDs", bytes([0xf0, 0x00, 0x20, 0x32, 0x05, 0x63, 0xf7]), { device: 5, model: 99 }],
  ]) {
    assert.deepEqual(otherIds(dump, expected), found, name);
  }
});
