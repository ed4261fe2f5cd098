import { test } from "node:test";
import assert from "node:assert/strict";
import { LOOK_AHEAD_MS, nextDeparture, sendPaced, WIRE_MS_PER_BYTE } from "../../../../web/src/transfer/send.js";

// A clock that a test moves: sleep() passes the time asked, plus a stall
// when one is due (the page busy elsewhere).
function simulatedClock(stalls) {
  let now = 1000;
  let sleeps = 0;
  return {
    now: () => now,
    sleep: async (ms) => {
      now += ms + (stalls[sleeps++] ?? 0);
    },
    stall: (ms) => { now += ms; },
  };
}

// A port that notes when each message was handed over and its time stamp;
// the message leaves at the later of the two.
function recordingPort(clock) {
  const sent = [];
  return { sent, send: (data, at) => sent.push({ length: data.length, left: Math.max(clock.now(), at ?? 0) }) };
}

const messages = (lengths) => lengths.map((n) => new Uint8Array(n));

function gapsShort(sent, settings) {
  const short = [];
  let sinceSlow = 0;
  for (let k = 1; k < sent.length; k++) {
    const next = nextDeparture(0, sent[k - 1].length, settings, sinceSlow);
    sinceSlow = next.sinceSlow;
    const gap = sent[k].left - sent[k - 1].left;
    if (gap < next.at - 1e-9) short.push({ k, gap, needed: next.at });
  }
  return short;
}

test("no gap is ever shorter than the wire time plus the pause, whatever stalls the page", async () => {
  const lengths = [26, 433, 19, 200, 12, 12, 300, 5, 80, 64, 26, 26];
  const stallCases = {
    idle: [],
    "one second at the fourth": [0, 0, 0, 1000],
    "many short": Array.from({ length: 12 }, (_, k) => (k % 3) * 37),
    "first message late": [500],
  };
  for (const timed of [true, false]) {
    for (const slow of [null, { pause: 100, bytes: 256 }]) {
      for (const pause of [0, 20]) {
        for (const [name, stalls] of Object.entries(stallCases)) {
          const settings = { pause, slow };
          const clock = simulatedClock(stalls);
          const port = recordingPort(clock);
          const count = await sendPaced(messages(lengths), port, settings, clock, () => false, undefined, { timed });
          assert.equal(count, lengths.length);
          assert.deepEqual(gapsShort(port.sent, settings), [], `${name}, pause ${pause}, slow ${!!slow}, timed ${timed}`);
        }
      }
    }
  }
});

test("an idle page keeps the planned times exactly, stamped or not", async () => {
  for (const timed of [true, false]) {
    const clock = simulatedClock([]);
    const port = recordingPort(clock);
    await sendPaced(messages([26, 433, 19]), port, { pause: 20, slow: null }, clock, () => false, undefined, { timed });
    const gaps = port.sent.slice(1).map((s, k) => s.left - port.sent[k].left);
    assert.deepEqual(gaps.map((g) => Number(g.toFixed(2))), [26 * WIRE_MS_PER_BYTE + 20, 433 * WIRE_MS_PER_BYTE + 20]);
  }
});

test("the slow pause comes once the bytes since the last reach the count", () => {
  const settings = { pause: 0, slow: { pause: 100, bytes: 50 } };
  let step = nextDeparture(0, 30, settings, 0);
  assert.equal(step.at, 30 * WIRE_MS_PER_BYTE);
  step = nextDeparture(0, 30, settings, step.sinceSlow);
  assert.equal(step.at, 30 * WIRE_MS_PER_BYTE + 100);
  assert.equal(step.sinceSlow, 0);
});

test("stop holds back what is not handed over, and clears the port where it can", async () => {
  const clock = simulatedClock([]);
  const port = recordingPort(clock);
  let cleared = false;
  port.clear = () => { cleared = true; };
  let asked = 0;
  const count = await sendPaced(messages([10, 10, 10, 10]), port, { pause: 5, slow: null }, clock,
    () => ++asked > 2);
  assert.equal(count, 2);
  assert.equal(port.sent.length, 2);
  assert.ok(cleared);
});

test("messages are handed over shortly before their time", async () => {
  const handed = [];
  const clock = simulatedClock([]);
  const port = { send: (data, at) => handed.push(at - clock.now()) };
  await sendPaced(messages([10, 10, 10]), port, { pause: 20, slow: null }, clock, () => false);
  for (const ahead of handed) assert.ok(ahead >= 0 && ahead <= LOOK_AHEAD_MS + 1e-9, String(ahead));
});

// A clock whose timer wakes up to `early` ms before the time asked, as a
// browser's timer may by the page's own clock.
function earlyClock(early) {
  let now = 1000;
  return { now: () => now, sleep: async (ms) => { now += Math.max(ms / 2, ms - early); } };
}

test("untimed, each message is handed over at its time with no time stamp, the last one too", async () => {
  const lengths = [10, 433, 19, 5];
  const settings = { pause: 20, slow: null };
  for (const early of [0, 0.4, 3]) {
    const clock = earlyClock(early);
    const handed = [];
    const port = { send: (data, ...stamp) => handed.push({ at: clock.now(), stamp }) };
    const start = clock.now();
    assert.equal(await sendPaced(messages(lengths), port, settings, clock, () => false, undefined, { timed: false }),
      lengths.length);
    let due = start;
    handed.forEach(({ at, stamp }, k) => {
      assert.deepEqual(stamp, [], `message ${k} carries a time stamp`);
      assert.ok(at >= due - 1e-6, `message ${k} handed over ${due - at} ms before its time (timer ${early} ms early)`);
      due = nextDeparture(at, lengths[k], settings).at;
    });
  }
});

test("the time left that the page shows runs out as the last message leaves the wire", async () => {
  const lengths = [26, 433, 19, 200];
  const clock = simulatedClock([]);
  const port = recordingPort(clock);
  const told = [];
  await sendPaced(messages(lengths), port, { pause: 20, slow: null }, clock, () => false,
    (count, msLeft) => told.push({ count, msLeft, now: clock.now() }));
  const last = port.sent[port.sent.length - 1];
  const finish = last.left + last.length * WIRE_MS_PER_BYTE;
  assert.deepEqual(told.map((t) => t.count), [1, 2, 3, 4]);
  for (const { count, msLeft, now } of told) {
    assert.ok(Math.abs(msLeft - (finish - now)) < 1e-6, `after ${count}: ${msLeft} against ${finish - now}`);
  }
});

test("a send that hands over every message leaves the port's queue alone", async () => {
  const clock = simulatedClock([]);
  const port = recordingPort(clock);
  let cleared = false;
  port.clear = () => { cleared = true; };
  assert.equal(await sendPaced(messages([10, 10]), port, { pause: 5, slow: null }, clock, () => false), 2);
  // A clear now would drop the last message, which the port still holds until its time.
  assert.equal(cleared, false);
});

test("the slow pause comes when the bytes since the last one reach the count exactly", () => {
  const settings = { pause: 0, slow: { pause: 100, bytes: 50 } };
  assert.deepEqual(nextDeparture(0, 25, settings, 25), { at: 25 * WIRE_MS_PER_BYTE + 100, sinceSlow: 0 });
  assert.deepEqual(nextDeparture(0, 24, settings, 25), { at: 24 * WIRE_MS_PER_BYTE, sinceSlow: 49 });
});
