import { test } from "node:test";
import assert from "node:assert/strict";
import { backUp, oneCopy } from "../../../../web/src/library/backup.js";
import { parseRange, parseRequest, presetName } from "../../../../web/src/library/placeholders.js";

// A clock of its own time: sleep() and the device's answers are timers that
// fire in order of their time once everything else has settled.
function virtualClock() {
  let now = 0;
  const timers = [];
  const at = (time, fire) => {
    timers.push({ time, fire, order: timers.length });
    timers.sort((a, b) => a.time - b.time || a.order - b.order);
  };
  return {
    now: () => now,
    sleep: (ms) => new Promise((resolve) => at(now + ms, resolve)),
    at,
    // Runs `work` to its end, firing the timers as time passes.
    async run(work) {
      let finished = false;
      const result = work.finally(() => { finished = true; });
      while (!finished) {
        await new Promise((resolve) => setImmediate(resolve));
        if (finished) break;
        const next = timers.shift();
        if (!next) throw new Error("nothing left to wait for, and the work is not done");
        now = Math.max(now, next.time);
        next.fire();
      }
      return result;
    },
  };
}

// The answer of preset n: two messages that name it.
const answerOf = (n) => [[0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, 0, 0, n, 0xf7],
  [0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, 0, 1, n, 0x33, 0xf7]];

// A stand-in device: for each request it answers as `behaviour(n)` says:
// { after: ms, copies: 1 } or null for no answer; each message in two pieces
// 3 ms apart, with a clock byte (F8) between them.
function standInDevice(clock, behaviour) {
  let take = () => {};
  const requests = [];
  const port = {
    send(bytes) {
      const n = bytes[7];
      requests.push({ n, at: clock.now(), bytes: Array.from(bytes) });
      const how = behaviour(n);
      if (!how) return;
      let time = clock.now() + how.after;
      for (let copy = 0; copy < (how.copies ?? 1); copy++) {
        for (const message of answerOf(n)) {
          const cut = 4;
          clock.at(time, () => take(Uint8Array.from(message.slice(0, cut))));
          clock.at(time + 1, () => take(Uint8Array.from([0xf8])));
          clock.at(time + 3, () => take(Uint8Array.from(message.slice(cut))));
          time += 5;
        }
        time += how.gap ?? 0;
      }
    },
  };
  const input = {
    listening: false,
    listen(handler) {
      take = handler;
      input.listening = true;
      return () => { take = () => {}; input.listening = false; };
    },
  };
  return { port, input, requests };
}

const request = parseRequest("F0 00 20 32 00 15 30 {n} F7").bytes;
const settings = { timeout: 500, silence: 100, pause: 20 };

async function run(behaviour, { numbers = [0, 1, 2, 3], stopAfter = null, timeout = settings.timeout } = {}) {
  const clock = virtualClock();
  const device = standInDevice(clock, behaviour);
  const dumps = new Map();
  const progress = [];
  const controller = new AbortController();
  const result = await clock.run(backUp({ numbers, request, port: device.port, input: device.input, clock,
    settings: { ...settings, timeout }, signal: controller.signal,
    onDump: async (n, dump) => {
      await clock.sleep(30);  // the library's add takes time, beside the next request
      dumps.set(n, Array.from(dump));
    },
    onProgress: (done) => {
      progress.push(done);
      if (done === stopAfter) controller.abort();
    } }));
  return { result, dumps, progress, device, clock };
}

const flat = (n, copies = 1) => Array(copies).fill(answerOf(n).flat()).flat();

test("a device that answers each request gives each dump, as received, in order", async () => {
  const { result, dumps, progress, device } = await run(() => ({ after: 50 }));
  assert.deepEqual(result, { answered: [0, 1, 2, 3], missing: [], late: [], twice: [], stopped: false });
  for (const n of [0, 1, 2, 3]) assert.deepEqual(dumps.get(n), flat(n));
  assert.deepEqual(device.requests.map((r) => r.bytes), [0, 1, 2, 3].map((n) => [0xf0, 0, 0x20, 0x32, 0, 0x15, 0x30, n, 0xf7]));
  assert.deepEqual(progress, [1, 2, 3, 4]);
  // Each request waits for the answer's silence and the pause: the answer's
  // last byte comes 50 + 8 ms after the request.
  const gaps = device.requests.slice(1).map((r, k) => r.at - device.requests[k].at);
  assert.deepEqual(gaps, [58 + 100 + 20, 58 + 100 + 20, 58 + 100 + 20]);
  assert.equal(device.input.listening, false);
});

// The time-out of an answer that came in time still runs out later, while
// a later request waits for its answer: 560 ms after request 0 is 26 ms
// into the wait for the answer to request 3 (178 ms apart). That answer
// ends the wait as the others do.
test("a time-out of an earlier request does not hold up a later answer", async () => {
  const { result, device } = await run(() => ({ after: 50 }), { numbers: [0, 1, 2, 3, 4, 5], timeout: 560 });
  assert.deepEqual(result.answered, [0, 1, 2, 3, 4, 5]);
  const gaps = device.requests.slice(1).map((r, k) => r.at - device.requests[k].at);
  assert.deepEqual(gaps, Array(5).fill(58 + 100 + 20));
});

test("stand-in devices that answer late, twice, not at all, or slowly within the time-out", async () => {
  const cases = [
    { name: "never", behaviour: (n) => (n === 1 ? null : { after: 50 }),
      expected: { answered: [0, 2, 3], missing: [1], late: [], twice: [] } },
    // An answer within the time-out, however slow, counts.
    { name: "slow", behaviour: (n) => ({ after: n === 2 ? 480 : 50 }),
      expected: { answered: [0, 1, 2, 3], missing: [], late: [], twice: [] } },
    // After the time-out it is no answer, and is no answer to the next request either.
    { name: "late", behaviour: (n) => ({ after: n === 1 ? 510 : 50 }),
      expected: { answered: [0, 2, 3], missing: [1], late: [1], twice: [] } },
    // Twice back to back: one copy kept.
    { name: "twice", behaviour: (n) => ({ after: 50, copies: n === 3 ? 2 : 1 }),
      expected: { answered: [0, 1, 2, 3], missing: [], late: [], twice: [3] } },
    // Twice with a gap longer than the silence: the second copy comes in the pause.
    { name: "twice apart", behaviour: (n) => ({ after: 50, copies: n === 0 ? 2 : 1, gap: 110 }),
      expected: { answered: [0, 1, 2, 3], missing: [], late: [0], twice: [] } },
  ];
  for (const { name, behaviour, expected } of cases) {
    const { result, dumps } = await run(behaviour);
    assert.deepEqual(result, { ...expected, stopped: false }, name);
    for (const n of expected.answered) assert.deepEqual(dumps.get(n), flat(n), `${name}: preset ${n}`);
    assert.deepEqual([...dumps.keys()].sort(), expected.answered, name);
  }
});

test("stop ends the backup after the preset under way; the rest are not requested", async () => {
  const { result, device, dumps } = await run(() => ({ after: 50 }), { numbers: [5, 6, 7, 8, 9], stopAfter: 2 });
  assert.deepEqual(result, { answered: [5, 6], missing: [], late: [], twice: [], stopped: true });
  assert.deepEqual(device.requests.map((r) => r.n), [5, 6]);
  assert.deepEqual([...dumps.keys()], [5, 6]);
});

test("a stop while waiting for an answer ends the wait at once", async () => {
  const clock = virtualClock();
  const device = standInDevice(clock, () => null);
  const controller = new AbortController();
  clock.at(40, () => controller.abort());
  const result = await clock.run(backUp({ numbers: [0, 1], request, port: device.port, input: device.input, clock,
    settings, signal: controller.signal }));
  assert.deepEqual(result, { answered: [], missing: [], late: [], twice: [], stopped: true });
  assert.ok(clock.now() < 100, `stopped at ${clock.now()} ms`);
});

test("one copy of a capture that holds its messages twice", () => {
  const a = answerOf(1).flat();
  const b = answerOf(2).flat();
  for (const [bytes, expected, twice] of [
    [[...a, ...a], a, true],
    [[...a, ...b], [...a, ...b], false],
    [a, a, false],
    [[...a, ...a, ...a], [...a, ...a, ...a], false],
  ]) {
    const got = oneCopy(Uint8Array.from(bytes));
    assert.deepEqual([Array.from(got.dump), got.twice], [expected, twice]);
  }
});

test("requests with {n} and {nn}, and what they refuse", () => {
  const two = parseRequest("f0 7f {NN} 0x10 F7");
  assert.deepEqual(Array.from(two.bytes(300)), [0xf0, 0x7f, 2, 44, 0x10, 0xf7]);
  assert.equal(two.max, 16383);
  assert.equal(parseRequest("F0 01 {n} {nn} F7").max, 127);
  const plain = parseRequest("F0 01 02 F7");
  assert.deepEqual([plain.numbered, Array.from(plain.bytes(5))], [false, [0xf0, 1, 2, 0xf7]]);
  assert.throws(() => parseRequest("F0 {n} F7").bytes(128), RangeError);
  for (const typed of ["", "F0", "F0 80 F7", "F0 {m} F7", "01 {n} F7", "F0 {n} 7F", "F0 1G F7"]) {
    assert.ok(parseRequest(typed).error, typed);
  }
});

test("ranges and preset names", () => {
  assert.deepEqual(parseRange("3", " 5 ", 127), { numbers: [3, 4, 5] });
  for (const [from, to] of [["5", "3"], ["0", "128"], ["a", "2"], ["-1", "2"], ["1.5", "2"]]) {
    assert.ok(parseRange(from, to, 127).error, `${from}-${to}`);
  }
  const text = "# Generated by Dumpline\n\nNAME Night Drive\nNAME Other\n";
  for (const [pattern, expression, expected] of [
    ["", "", "Preset 7"],
    ["Bank A {n}", "", "Bank A 7"],
    ["{n} {name}", "^NAME (.*)", "7 Night Drive"],
    ["{name}", "NAME .*", "NAME Night Drive"],
    ["{name}", "^TITLE (.*)", "Preset 7"],
    ["{name}", "(", "Preset 7"],
  ]) {
    assert.equal(presetName(pattern, 7, text, expression), expected, `${pattern} ${expression}`);
  }
});
