import { test } from "node:test";
import assert from "node:assert/strict";
import { backUp, oneCopy, retryNumbers } from "../../../../web/src/library/backup.js";
import { parseRange, parseRequest, presetName } from "../../../../web/src/library/placeholders.js";
import { answerOf, standInDevice, virtualClock } from "./device_stand_in.mjs";

const REQUEST = "F0 00 20 32 00 15 30 {n} F7";
const settings = { timeout: 500, silence: 100, pause: 20 };

// A backup of `numbers` from a stand-in that answers as `behaviour` says;
// `clockEvery`: ms between the clock bytes (F8) it sends besides, all along.
async function run(behaviour, { numbers = [0, 1, 2, 3], stopAfter = null, stopAt = null, timeout = settings.timeout,
  otherDevice, request = REQUEST, clockEvery = null, withSignal = true, startAt = 0 } = {}) {
  const clock = virtualClock(startAt);
  const device = standInDevice(clock, behaviour);
  const listen = device.input.listen;
  device.input.listen = (handler) => {
    for (let time = 0; clockEvery && time < 3000; time += clockEvery) clock.at(time, () => handler(Uint8Array.of(0xf8)));
    return listen(handler);
  };
  const dumps = new Map();
  const told = new Map();
  const progress = [];
  const controller = new AbortController();
  if (stopAt !== null) clock.at(stopAt, () => controller.abort());
  const { bytes, ids } = parseRequest(request);
  const result = await clock.run(backUp({ numbers, request: bytes, ids, port: device.port, input: device.input, clock,
    settings: { ...settings, timeout, otherDevice }, signal: withSignal ? controller.signal : undefined,
    onDump: async (n, dump, how) => {
      told.set(n, how);
      await clock.sleep(30);  // the library's add takes time, beside the next request
      dumps.set(n, Array.from(dump));
    },
    onProgress: (done, total, msLeft) => {
      progress.push(done);
      device.msLeft = [...device.msLeft ?? [], [done, total, msLeft]];
      if (done === stopAfter) controller.abort();
    } }));
  return { result, dumps, told, progress, device, clock };
}

const flat = (n, copies = 1, ids = undefined) => Array(copies).fill(answerOf(n, ids).flat()).flat();

// A result of backUp: nothing in its lists but what `lists` says.
const outcome = (lists = {}) => ({ answered: [], missing: [], unclear: [], late: [], lateKept: [], twice: [],
  otherDevice: [], expected: { device: 0, model: 0x15, from: "request" }, stopped: false, ...lists });

test("a device that answers each request gives each dump, as received, in order", async () => {
  const { result, dumps, progress, device, told } = await run(() => ({ after: 50 }), { startAt: 1000 });
  assert.deepEqual(result, outcome({ answered: [0, 1, 2, 3] }));
  for (const n of [0, 1, 2, 3]) assert.deepEqual(dumps.get(n), flat(n));
  assert.deepEqual(told.get(2), { twice: false, late: false, other: null });
  assert.deepEqual(device.requests.map((r) => r.bytes),
    [0, 1, 2, 3].map((n) => [0xf0, 0, 0x20, 0x32, 0, 0x15, 0x30, n, 0xf7]));
  assert.deepEqual(progress, [1, 2, 3, 4]);
  // The time left: the presets still to ask at the time each has taken.
  assert.deepEqual(device.msLeft, [[1, 4, 3 * 178], [2, 4, 2 * 178], [3, 4, 178], [4, 4, 0]]);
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

// Each dump kept is one preset's own answer, whole and alone: `dumps` the
// bytes expected of each preset kept.
test("stand-in devices that answer late, twice, not at all, slowly, or ahead of time", async () => {
  const cases = [
    { name: "never", behaviour: (n) => (n === 1 ? null : { after: 50 }),
      expected: { answered: [0, 2, 3], missing: [1] } },
    { name: "never, the first", behaviour: (n) => (n === 0 ? null : { after: 50 }),
      expected: { answered: [1, 2, 3], missing: [0] } },
    // A message cut by a pause longer than the silence: waited for, whole.
    { name: "a pause inside a message", behaviour: (n) => ({ after: 50, stall: n === 1 ? 150 : 0 }),
      expected: { answered: [0, 1, 2, 3] } },
    // An answer within the time-out, however slow, counts.
    { name: "slow", behaviour: (n) => ({ after: n === 2 ? 480 : 50 }),
      expected: { answered: [0, 1, 2, 3] } },
    // After the time-out, in the pause before the next request: no other
    // request is under way, so it is this preset's late answer.
    { name: "late, in the pause", behaviour: (n) => ({ after: n === 1 ? 510 : 50 }),
      expected: { answered: [0, 1, 2, 3], lateKept: [1] } },
    // Later still, in the wait for the next answer, ahead of it: left out,
    // and the next answer is kept alone.
    { name: "late, ahead of the next answer", behaviour: (n) => ({ after: n === 1 ? 650 : 50 }),
      expected: { answered: [0, 2, 3], missing: [1], late: [1] } },
    { name: "late, the last asked", behaviour: (n) => ({ after: n === 3 ? 650 : 50 }),
      expected: { answered: [0, 1, 2], missing: [3] } },
    // Twice back to back: one copy kept; three times as well.
    { name: "twice", behaviour: (n) => ({ after: 50, copies: n === 3 ? 2 : 1 }),
      expected: { answered: [0, 1, 2, 3], twice: [3] } },
    { name: "three times", behaviour: (n) => ({ after: 50, copies: n === 2 ? 3 : 1 }),
      expected: { answered: [0, 1, 2, 3], twice: [2] } },
    // Twice with a gap longer than the silence: the second copy comes in the pause.
    { name: "twice apart", behaviour: (n) => ({ after: 50, copies: n === 0 ? 2 : 1, gap: 110 }),
      expected: { answered: [0, 1, 2, 3], late: [0] } },
    // Twice further apart: the second copy comes ahead of the next answer.
    { name: "twice, the copy ahead of the next answer", behaviour: (n) => ({ after: 50, copies: n === 0 ? 2 : 1, gap: 200 }),
      expected: { answered: [0, 1, 2, 3], late: [0] } },
    // Three times: a copy in the pause, another ahead of the next answer.
    { name: "three times apart", behaviour: (n) => ({ after: 50, copies: n === 0 ? 3 : 1, gap: 110 }),
      expected: { answered: [0, 1, 2, 3], late: [0] } },
    // Another dump ahead of an answer, where the request before was answered:
    // which dump answers is not clear, and neither is kept.
    { name: "another dump ahead", behaviour: (n) => ({ after: 50, sends: n === 2 ? [7, 2] : [n] }),
      expected: { answered: [0, 1, 3], unclear: [2] } },
    { name: "another dump ahead of the first", behaviour: (n) => ({ after: 50, sends: n === 0 ? [7, 0] : [n] }),
      expected: { answered: [1, 2, 3], unclear: [0] } },
    // A repeat of the answer before, and another: unclear all the same.
    { name: "a repeat and another dump ahead", behaviour: (n) => ({ after: 50, sends: n === 2 ? [1, 7, 2] : [n] }),
      expected: { answered: [0, 1, 3], unclear: [2] } },
    // Two dumps in the pause after a time-out: neither is taken for the late answer.
    { name: "two dumps late", behaviour: (n) => ({ after: n === 1 ? 510 : 50, sends: n === 1 ? [7, 1] : [n] }),
      expected: { answered: [0, 2, 3], missing: [1], late: [1] } },
  ];
  for (const { name, behaviour, expected } of cases) {
    const { result, dumps } = await run(behaviour);
    assert.deepEqual(result, outcome(expected), name);
    for (const n of expected.answered) assert.deepEqual(dumps.get(n), flat(n), `${name}: preset ${n}`);
    assert.deepEqual([...dumps.keys()].sort(), expected.answered, name);
    assert.deepEqual(retryNumbers(result), [...expected.missing ?? [], ...expected.unclear ?? []].sort(), name);
  }
});

test("a late answer kept is said to be late, with or without a stop signal", async () => {
  for (const withSignal of [true, false]) {
    const { told, result } = await run((n) => ({ after: n === 1 ? 510 : 50 }), { withSignal });
    assert.deepEqual(told.get(1), { twice: false, late: true, other: null });
    assert.deepEqual(told.get(0), { twice: false, late: false, other: null });
    assert.deepEqual(result.lateKept, [1]);
  }
});

// A device that sends MIDI clock all along: the clock bytes are no answer,
// and do not hold up the end of one.
test("clock bytes between the answers change nothing", async () => {
  const { result, dumps, device } = await run(() => ({ after: 50 }), { clockEvery: 10 });
  assert.deepEqual(result, outcome({ answered: [0, 1, 2, 3] }));
  for (const n of [0, 1, 2, 3]) assert.deepEqual(dumps.get(n), flat(n));
  const gaps = device.requests.slice(1).map((r, k) => r.at - device.requests[k].at);
  assert.deepEqual(gaps, [58 + 100 + 20, 58 + 100 + 20, 58 + 100 + 20]);
});

test("the backup leaves no listener on the stop signal", async () => {
  const clock = virtualClock();
  const device = standInDevice(clock, (n) => (n === 1 ? null : { after: 50 }));
  const controller = new AbortController();
  let listening = 0;
  const { signal } = controller;
  const add = signal.addEventListener.bind(signal);
  const remove = signal.removeEventListener.bind(signal);
  signal.addEventListener = (type, listener) => {
    listening++;
    add(type, listener);
  };
  signal.removeEventListener = (type, listener) => {
    if (type === "abort") listening--;
    remove(type, listener);
  };
  const result = await clock.run(backUp({ numbers: [0, 1, 2], request: parseRequest(REQUEST).bytes, port: device.port,
    input: device.input, clock, settings, signal }));
  assert.deepEqual(result.answered, [0, 2]);
  assert.ok(listening <= 0, `${listening} listeners left`);
});

test("the presets Retry asks: those with no answer and those whose answer was unclear, in order", () => {
  assert.deepEqual(retryNumbers(outcome({ missing: [10, 12], unclear: [9, 2] })), [2, 9, 10, 12]);
  assert.deepEqual(retryNumbers(outcome({ answered: [1] })), []);
});

test("an answer from another device is said, and kept apart or left out", async () => {
  const as = (ids) => (n) => ({ after: 50, ids: n === 2 ? ids : undefined });
  const cases = [
    { name: "kept apart", behaviour: as([5, 99]), otherDevice: "apart",
      expected: { answered: [0, 1, 3], otherDevice: [{ n: 2, device: 5, model: 99, kept: true }] } },
    { name: "left out", behaviour: as([5, 99]), otherDevice: "out",
      expected: { answered: [0, 1, 3], otherDevice: [{ n: 2, device: 5, model: 99, kept: false }] } },
    // Apart unless said.
    { name: "model only", behaviour: as([0, 99]),
      expected: { answered: [0, 1, 3], otherDevice: [{ n: 2, device: 0, model: 99, kept: true }] } },
    { name: "device only", behaviour: as([1, 0x15]),
      expected: { answered: [0, 1, 3], otherDevice: [{ n: 2, device: 1, model: 0x15, kept: true }] } },
    // 127 names no device in particular: a dump whose IDs are unknown.
    { name: "127", behaviour: as([0x7f, 0x7f]), expected: { answered: [0, 1, 2, 3] } },
    // A request that names no IDs: the first answer's are expected of the others.
    { name: "request of another maker", behaviour: as([1, 0x15]), request: "F0 01 02 03 04 05 06 {n} F7",
      expected: { answered: [0, 1, 3], otherDevice: [{ n: 2, device: 1, model: 0x15, kept: true }],
        expected: { device: 0, model: 0x15, from: "answer" } } },
    { name: "request that names any device", behaviour: as([1, 0x15]), request: "F0 00 20 32 7F 15 30 {n} F7",
      expected: { answered: [0, 1, 3], otherDevice: [{ n: 2, device: 1, model: 0x15, kept: true }],
        expected: { device: 0, model: 0x15, from: "answer" } } },
    // A first answer that names no device sets nothing: the next one does.
    { name: "a first answer of 127", request: "F0 01 02 03 04 05 06 {n} F7",
      behaviour: (n) => ({ after: 50, ids: [[0x7f, 0x7f], [3, 4], [3, 4], [5, 4]][n] }),
      expected: { answered: [0, 1, 2], otherDevice: [{ n: 3, device: 5, model: 4, kept: true }],
        expected: { device: 3, model: 4, from: "answer" } } },
    // A late answer is held to the same IDs.
    { name: "late", behaviour: (n) => ({ after: n === 1 ? 510 : 50, ids: n === 1 ? [5, 99] : undefined }),
      otherDevice: "out", expected: { answered: [0, 2, 3], otherDevice: [{ n: 1, device: 5, model: 99, kept: false }] } },
  ];
  for (const { name, behaviour, otherDevice, request, expected } of cases) {
    const { result, dumps, told } = await run(behaviour, { otherDevice, request });
    assert.deepEqual(result, outcome(expected), name);
    const other = expected.otherDevice?.[0];
    if (other?.kept) {
      assert.deepEqual(told.get(other.n).other, { device: other.device, model: other.model }, name);
      assert.deepEqual(dumps.get(other.n), flat(other.n, 1, [other.device, other.model]), name);
    }
    if (other && !other.kept) assert.equal(dumps.has(other.n), false, name);
    for (const n of expected.answered) assert.equal(told.get(n).other, null, `${name}: ${n}`);
  }
});

test("an answer whose messages name two devices is another device's, as its first other message says", async () => {
  const clock = virtualClock();
  const mixed = [...answerOf(0)[0], ...answerOf(0, [0, 0x16])[1]];
  const input = { listen(take) {
    clock.at(10, () => take(Uint8Array.from(mixed)));
    return () => {};
  } };
  const result = await clock.run(backUp({ numbers: [0], request: () => [], ids: { device: 0, model: 0x15 },
    port: { send() {} }, input, clock, settings }));
  assert.deepEqual(result.otherDevice, [{ n: 0, device: 0, model: 0x16, kept: true }]);
});

test("stop ends the backup after the preset under way; the rest are not requested", async () => {
  const { result, device, dumps } = await run(() => ({ after: 50 }), { numbers: [5, 6, 7, 8, 9], stopAfter: 2 });
  assert.deepEqual(result, outcome({ answered: [5, 6], stopped: true }));
  assert.deepEqual(device.requests.map((r) => r.n), [5, 6]);
  assert.deepEqual([...dumps.keys()], [5, 6]);
});

test("a stop while waiting for an answer ends the wait at once", async () => {
  const clock = virtualClock();
  const device = standInDevice(clock, () => null);
  const controller = new AbortController();
  clock.at(40, () => controller.abort());
  const result = await clock.run(backUp({ numbers: [0, 1], request: parseRequest(REQUEST).bytes, port: device.port,
    input: device.input, clock, settings, signal: controller.signal }));
  assert.deepEqual(result, outcome({ stopped: true, expected: null }));
  assert.ok(clock.now() < 100, `stopped at ${clock.now()} ms`);
});

// Preset 1 times out at 678 ms (178 + 500); its late answer starts in the
// pause, at 688, and the stop comes in the middle of it.
test("a stop while a late answer comes keeps none of it", async () => {
  const { result, dumps } = await run((n) => ({ after: n === 1 ? 510 : 50 }), { stopAt: 690 });
  assert.deepEqual(result, outcome({ answered: [0], missing: [1], late: [1], stopped: true }));
  assert.deepEqual([...dumps.keys()], [0]);
});

test("a capture of another maker's messages twice is kept once", async () => {
  const clock = virtualClock();
  const message = [0xf0, 0x01, 0x02, 0x03, 0xf7];
  const input = { listen(take) {
    clock.at(10, () => take(Uint8Array.from([...message, ...message])));
    return () => {};
  } };
  const got = [];
  const result = await clock.run(backUp({ numbers: [0], request: () => [], port: { send() {} }, input, clock, settings,
    onDump: (n, dump, how) => got.push([n, Array.from(dump), how.twice]) }));
  assert.deepEqual(got, [[0, message, true]]);
  assert.deepEqual(result.twice, [0]);
});

test("one copy of a capture that holds its messages twice", () => {
  const a = answerOf(1).flat();
  const b = answerOf(2).flat();
  const [one] = answerOf(3);
  for (const [bytes, expected, twice] of [
    [[...a, ...a], a, true],
    [[...a, ...b], [...a, ...b], false],
    [a, a, false],
    [[...a, ...a, ...a], [...a, ...a, ...a], false],
    [[], [], false],
    [one, one, false],
    [[...a, ...one], [...a, ...one], false],
  ]) {
    const got = oneCopy(Uint8Array.from(bytes));
    assert.deepEqual([Array.from(got.dump), got.twice], [expected, twice]);
  }
  // Within a larger buffer, the copy is taken from the capture's own start.
  const larger = Uint8Array.from([0xf0, 0x01, 0xf7, ...a, ...a]);
  assert.deepEqual(Array.from(oneCopy(larger.subarray(3)).dump), a);
});

test("requests with {n} and {nn}, and what they refuse", () => {
  const two = parseRequest("f0 7f {NN} 0x10 F7");
  assert.deepEqual(Array.from(two.bytes(300)), [0xf0, 0x7f, 2, 44, 0x10, 0xf7]);
  assert.equal(two.max, 16383);
  assert.equal(parseRequest("F0 01 {n} {nn} F7").max, 127);
  const plain = parseRequest("F0 01 02 F7");
  assert.deepEqual([plain.numbered, Array.from(plain.bytes(5))], [false, [0xf0, 1, 2, 0xf7]]);
  assert.throws(() => parseRequest("F0 {n} F7").bytes(128), RangeError);
  for (const n of [-1, 1.5, 128]) {
    assert.throws(() => parseRequest("F0 {n} F7").bytes(n), { name: "RangeError",
      message: `preset ${n} is beyond this request's 0 to 127` });
  }
  assert.deepEqual(Array.from(parseRequest("F0 {n} F7").bytes(127)), [0xf0, 127, 0xf7]);
  for (const typed of ["", "F0", "F0 80 F7", "F0 01 80 F7", "F0 {m} F7", "01 {n} F7", "F0 {n} 7F", "F0 1G F7",
    "F0 G1 F7", "F0 100 F7"]) {
    assert.deepEqual(parseRequest(typed), { error: "one SysEx message in hex: F0, data bytes below 80 or {n} or {nn}, F7" },
      typed);
  }
  // Bytes apart by spaces, commas or both, the whole trimmed.
  for (const typed of [" F0,{n} , 0x7F\tF7 ", "f0 {N} 7f f7", ",F0,,{n},0X7f,F7,"]) {
    const read = parseRequest(typed);
    assert.deepEqual([Array.from(read.bytes(9)), read.numbered, read.max], [[0xf0, 9, 0x7f, 0xf7], true, 127], typed);
  }
  assert.deepEqual(Array.from(parseRequest("F0 F7").bytes(0)), [0xf0, 0xf7]);
});

test("the IDs a request names, for the answers to be held to", () => {
  for (const [typed, ids] of [
    ["F0 00 20 32 00 15 30 {n} F7", { device: 0, model: 0x15 }],
    ["F0 00 20 32 05 63 {nn} F7", { device: 5, model: 0x63 }],
    ["F0 00 20 32 7F 15 30 {n} F7", null],
    ["F0 00 20 32 {n} 15 30 F7", null],
    ["F0 01 02 03 04 05 06 {n} F7", null],
  ]) {
    assert.deepEqual(parseRequest(typed).ids, ids, typed);
  }
});

test("ranges and preset names", () => {
  assert.deepEqual(parseRange("3", " 5 ", 127), { numbers: [3, 4, 5] });
  for (const [from, to, max, numbers] of [
    ["10", "12", 127, [10, 11, 12]],
    ["5", "5", 127, [5]],
    ["127", "127", 127, [127]],
    ["16383", "16383", Infinity, [16383]],
  ]) {
    assert.deepEqual(parseRange(from, to, max), { numbers }, `${from}-${to}`);
  }
  for (const [from, to, max] of [["5", "3", 127], ["0", "128", 127], ["a", "2", 127], ["-1", "2", 127],
    ["1.5", "2", 127], ["1", "", 127], ["0", "16384", Infinity], ["0", "1 2", 127]]) {
    const limit = max === Infinity ? 16383 : max;
    const error = `From and To: whole numbers from 0 to ${limit}, From not above To`;
    assert.deepEqual(parseRange(from, to, max), { error }, `${from}-${to}`);
  }
  const text = "# Generated by Dumpline\n\nNAME Night Drive\nNAME Other\n";
  for (const [pattern, expression, expected] of [
    ["", "", "Preset 7"],
    ["Bank A {n}", "", "Bank A 7"],
    ["{n} {name}", "^NAME (.*)", "7 Night Drive"],
    ["{name}", "NAME .*", "NAME Night Drive"],
    ["{name}", "^TITLE (.*)", "Preset 7"],
    ["{name}", "(", "Preset 7"],
    // No expression finds nothing; what is found and the name are trimmed.
    ["{name}", "", "Preset 7"],
    ["{name}", "^NAME(.*)", "Night Drive"],
    ["  Bank {n}  ", "", "Bank 7"],
    ["[{name}]", "^NAME(.*)", "[Night Drive]"],
  ]) {
    assert.equal(presetName(pattern, 7, text, expression), expected, `${pattern} ${expression}`);
  }
});
