// Backing up a range of presets: for each number, the request sent, the
// answer received until the input falls silent (as Receive ends), or none by
// the time-out; then the pause before the next request. Pure: the port, the
// input, the clock and the stop signal are handed in, so that it runs the
// same under test as on the wire.
//
// An answer belongs only to the request it answers. Each capture is split
// into its dumps (answers.js), so that two dumps are never one entry, and a
// device answers its requests in the order they came:
// - the same dump twice back to back is kept once;
// - a dump that starts after the time-out but before the next request (in
//   the pause) is that preset's late answer, kept and said;
// - dumps that come ahead of a preset's answer, in the wait for it, are a
//   late answer of the request before, or a repeat of its answer: left out
//   and said, and the last dump is the answer. Where they can be neither
//   (the request before was answered, and they are not that answer), which
//   one answers is unclear: none is kept, and Retry asks again;
// - an answer whose IDs are another device's than the request names (or,
//   for a request that names none, than the first answer's) is said, and
//   kept apart or left out as the settings say.
import { createReceiver, splitMessages } from "../transfer/receive.js";
import { distinctDumps, idsOf, otherIds, sameBytes, splitDumps } from "./answers.js";

// A capture that holds the same messages twice in a row (a device that
// answered twice) as one copy; else as it is.
export function oneCopy(dump) {
  const messages = splitMessages(dump);
  const half = messages.length / 2;
  if (half < 1 || !Number.isInteger(half)) return { dump, twice: false };
  for (let k = 0; k < half; k++) {
    if (!sameBytes(messages[k], messages[k + half])) return { dump, twice: false };
  }
  const end = messages[half].byteOffset - messages[0].byteOffset;
  return { dump: dump.slice(0, end), twice: true };
}

// The presets that Retry asks again: those that did not answer and those
// whose answer was unclear, in order.
export const retryNumbers = (result) => [...result.missing, ...result.unclear].sort((a, b) => a - b);

// Backs up the presets `numbers`:
// - request(n) gives the request's bytes for preset n; port.send(bytes) sends it;
// - ids: the { device, model } that the request names (parseRequest's ids),
//   or null;
// - input.listen(take) starts handing each piece of MIDI bytes to take(piece),
//   and returns the function that stops it;
// - clock.now() gives ms, clock.sleep(ms) waits at least that long;
// - settings: { timeout } ms for the first byte of an answer, { silence } ms
//   that end it (counted from its last byte, no message unfinished), { pause }
//   ms after it before the next request (what comes in it is waited out),
//   { otherDevice }: "apart" keeps another device's answer, "out" leaves it out;
// - signal: an AbortSignal that stops the backup at the next step;
// - onDump(n, dump, { twice, late, other }) takes each answer kept, `other`
//   the { device, model } it answered as when that is another device's (it
//   may return a promise, which is awaited at the end, not before the next
//   request);
// - onProgress(done, total, msLeft) hears after each preset.
// Returns lists of preset numbers: { answered (kept as that preset's, late
// ones too), missing (no answer), unclear (several dumps, none kept), late
// (bytes after its answer or time-out left out), lateKept (answered after the
// time-out, kept), twice (answered twice, kept once), otherDevice: [{ n,
// device, model, kept }], expected: the { device, model, from: "request" or
// "answer" } that answers were held to (null before any), stopped: whether
// the backup was stopped before its end }.
export async function backUp({ numbers, request, ids = null, port, input, clock, settings, signal, onDump = () => {},
  onProgress = () => {} }) {
  const { timeout, silence, pause, otherDevice } = settings;
  const result = { answered: [], missing: [], unclear: [], late: [], lateKept: [], twice: [], otherDevice: [],
    expected: ids && { ...ids, from: "request" } };
  const pending = [];
  let stream = createReceiver();
  // The time of the last byte of a message that came: the silence is counted
  // from it, from request to request, so that none is waited for when
  // nothing came.
  let lastByte = -Infinity;
  let wake = null;
  const stopListening = input.listen((piece) => {
    const before = stream.bytes.length;
    stream.take(piece);
    if (stream.bytes.length > before) lastByte = clock.now();
    wake?.();
  });
  // Waits `ms` at most: a piece of bytes or a stop ends the wait early. A
  // wait ended early still has its timer running: when that fires, it ends
  // the wait again, which changes nothing.
  const wait = (ms) => new Promise((resolve) => {
    const end = () => {
      signal?.removeEventListener("abort", end);
      resolve();
    };
    wake = end;
    signal?.addEventListener("abort", end);
    clock.sleep(ms).then(end);
  });
  // Waits until the input has been silent for `ms`, no message unfinished
  // (at once when nothing came since).
  const untilSilent = async (ms) => {
    for (;;) {
      const left = lastByte + ms - clock.now();
      if (signal?.aborted || (left <= 0 && !stream.inMessage)) return;
      await wait(left > 0 ? left : ms);
    }
  };
  const once = (list, n) => {
    if (!list.includes(n)) list.push(n);
  };
  // Keeps `run` ({ dump, copies }) as preset n's answer, unless it is another
  // device's and such answers are left out.
  const keep = (n, run, late) => {
    const { dump, twice: repeated } = oneCopy(run.dump);
    const twice = run.copies > 1 || repeated;
    if (!result.expected) {
      const seen = idsOf(dump);
      if (seen) result.expected = { ...seen, from: "answer" };
    }
    const other = result.expected && otherIds(dump, result.expected);
    if (other) result.otherDevice.push({ n, ...other, kept: otherDevice !== "out" });
    else result.answered.push(n);
    if (other && otherDevice === "out") return;
    if (twice) result.twice.push(n);
    if (late) result.lateKept.push(n);
    pending.push(onDump(n, dump, { twice, late, other }));
  };
  // The preset asked before: { n, answer }, answer the last dump it gave, or
  // null when it gave none.
  let previous = null;
  const start = clock.now();
  try {
    for (const [k, n] of numbers.entries()) {
      if (signal?.aborted) break;
      stream = createReceiver();
      const sent = clock.now();
      port.send(request(n));
      while (stream.bytes.length === 0 && !signal?.aborted) {
        const left = sent + timeout - clock.now();
        if (left <= 0) break;
        await wait(left);
      }
      await untilSilent(silence);
      if (signal?.aborted) break;
      const runs = distinctDumps(splitDumps(Uint8Array.from(stream.bytes)));
      const answer = runs.at(-1) ?? null;
      const ahead = runs.slice(0, -1);
      // What comes ahead of the answer is the late answer of the request
      // before, when that gave none, or a repeat of its answer; else it is
      // unclear which dump answers.
      const explained = ahead.length === 0 || (previous !== null &&
        (previous.answer === null || ahead.every((run) => sameBytes(run.dump, previous.answer))));
      if (answer && explained) {
        if (ahead.length) once(result.late, previous.n);
        keep(n, answer, false);
      }
      // The pause: what comes in it is no answer to the next request. After
      // a time-out, one whole dump is this preset's late answer.
      stream = createReceiver();
      const pauseEnd = clock.now() + pause;
      for (let left = pause; left > 0 && !signal?.aborted; left = pauseEnd - clock.now()) await wait(left);
      await untilSilent(silence);
      const after = distinctDumps(splitDumps(Uint8Array.from(stream.bytes)));
      const lateAnswer = !answer && after.length === 1 && !stream.inMessage && !signal?.aborted ? after[0] : null;
      if (lateAnswer) keep(n, lateAnswer, true);
      else if (after.length) once(result.late, n);
      if (!answer && !lateAnswer) result.missing.push(n);
      if (answer && !explained) result.unclear.push(n);
      previous = { n, answer: (answer ?? lateAnswer)?.dump ?? null };
      const elapsed = clock.now() - start;
      onProgress(k + 1, numbers.length, (elapsed / (k + 1)) * (numbers.length - k - 1));
    }
  } finally {
    stopListening();
  }
  result.stopped = !!signal?.aborted;
  await Promise.all(pending);
  return result;
}
