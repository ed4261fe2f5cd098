import { mock, test } from "node:test";
import assert from "node:assert/strict";
import { midiEvents, receiveUnderWay, receiveUntilSilent } from "../../../../web/src/transfer/verify.js";

// A receive from a stand-in input on mocked timers: `feed(bytes)` is a piece
// arriving, `ended()` whether `done` has resolved, with what.
async function started(silence) {
  const input = { onmidimessage: null };
  const told = [];
  const transfer = receiveUntilSilent(input, silence, { onMessage: () => {}, onUnfinished: () => told.push("unfinished") });
  let result = null;
  transfer.done.then((value) => { result = value; });
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    input, told, transfer, settle,
    feed: (bytes) => input.onmidimessage({ data: Uint8Array.from(bytes) }),
    ended: async () => { await settle(); return result; },
  };
}

test("a receive ends the silence after its last byte, counted anew from each piece", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const r = await started(100);
  r.feed([0xf0, 0x01]);
  t.mock.timers.tick(99);
  r.feed([0x02, 0xf7]);
  t.mock.timers.tick(99);
  assert.equal(await r.ended(), null);
  t.mock.timers.tick(1);
  const { stream, reason } = await r.ended();
  assert.deepEqual(stream.bytes, [0xf0, 0x01, 0x02, 0xf7]);
  assert.equal(reason, "");
  assert.equal(r.input.onmidimessage, null);
  assert.deepEqual(r.told, []);
});

test("a silence inside a message is told and waited out; nothing received waits for end()", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const cut = await started(100);
  cut.feed([0xf0, 0x01]);
  t.mock.timers.tick(100);
  t.mock.timers.tick(100);
  assert.equal(await cut.ended(), null);
  assert.deepEqual(cut.told, ["unfinished", "unfinished"]);
  cut.feed([0xf7]);
  t.mock.timers.tick(100);
  assert.equal((await cut.ended()).stream.inMessage, false);

  const silent = await started(100);
  t.mock.timers.tick(10_000);
  assert.equal(await silent.ended(), null);
  silent.transfer.end("Stopped.");
  silent.transfer.end("Again.");
  const { stream, reason } = await silent.ended();
  assert.deepEqual([stream.bytes, reason], [[], "Stopped."]);
});

test("one receive at a time is known to all, and each start and end is told", async () => {
  const events = [];
  const listener = () => events.push(receiveUnderWay());
  midiEvents.addEventListener("receive", listener);
  const r = await started(100);
  assert.equal(receiveUnderWay(), true);
  await r.settle();
  r.transfer.end("");
  await r.ended();
  assert.equal(receiveUnderWay(), false);
  midiEvents.removeEventListener("receive", listener);
  // Told at its start once the caller has shown it, and at its end.
  assert.deepEqual(events, [true, false]);
});
