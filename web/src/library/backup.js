// Backing up a range of presets: for each number, the request sent, the
// answer received until the input falls silent (as Receive ends), or none by
// the time-out; then the pause before the next request. Pure: the port, the
// input, the clock and the stop signal are handed in, so that it runs the
// same under test as on the wire.
import { createReceiver, splitMessages } from "../transfer/receive.js";

const same = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);

// A capture that holds the same messages twice in a row (a device that
// answered twice) as one copy; else as it is.
export function oneCopy(dump) {
  const messages = splitMessages(dump);
  const half = messages.length / 2;
  if (half < 1 || !Number.isInteger(half)) return { dump, twice: false };
  for (let k = 0; k < half; k++) {
    if (!same(messages[k], messages[k + half])) return { dump, twice: false };
  }
  const end = messages[half].byteOffset - messages[0].byteOffset;
  return { dump: dump.slice(0, end), twice: true };
}

// Backs up the presets `numbers`:
// - request(n) gives the request's bytes for preset n; port.send(bytes) sends it;
// - input.listen(take) starts handing each piece of MIDI bytes to take(piece),
//   and returns the function that stops it;
// - clock.now() gives ms, clock.sleep(ms) waits at least that long;
// - settings: { timeout } ms for the first byte of an answer, { silence } ms
//   that end it (counted from its last byte, no message unfinished), { pause }
//   ms after it before the next request; bytes that come in that pause (a late
//   or repeated answer) are no answer to the next request: they are waited out;
// - signal: an AbortSignal that stops the backup at the next step;
// - onDump(n, dump, { twice }) takes each answer (it may return a promise,
//   which is awaited at the end, not before the next request);
// - onProgress(done, total, msLeft) hears after each preset.
// Returns { answered, missing, late, twice, stopped }: lists of numbers, and
// whether the backup was stopped before its end.
export async function backUp({ numbers, request, port, input, clock, settings, signal, onDump = () => {},
  onProgress = () => {} }) {
  const { timeout, silence, pause } = settings;
  const result = { answered: [], missing: [], late: [], twice: [], stopped: false };
  const pending = [];
  let stream = createReceiver();
  let lastByte = -Infinity;
  let wake = null;
  const stopListening = input.listen((piece) => {
    const before = stream.bytes.length;
    stream.take(piece);
    if (stream.bytes.length > before) lastByte = clock.now();
    wake?.();
  });
  // Waits `ms` at most: a piece of bytes or a stop ends the wait early. A
  // wait ended early still has its timer running; when that fires later it
  // must not take the wake-up away from the wait under way then.
  const wait = (ms) => new Promise((resolve) => {
    const end = () => {
      signal?.removeEventListener("abort", end);
      if (wake === end) wake = null;
      resolve();
    };
    wake = end;
    signal?.addEventListener("abort", end);
    clock.sleep(ms).then(end);
  });
  // Waits until the input has been silent for `ms`, no message unfinished.
  const untilSilent = async (ms) => {
    for (;;) {
      const left = lastByte + ms - clock.now();
      if (signal?.aborted || (left <= 0 && !stream.inMessage)) return;
      await wait(left > 0 ? left : ms);
    }
  };
  const start = clock.now();
  try {
    for (const [k, n] of numbers.entries()) {
      if (signal?.aborted) break;
      stream = createReceiver();
      lastByte = -Infinity;
      const sent = clock.now();
      port.send(request(n));
      while (stream.bytes.length === 0 && !signal?.aborted) {
        const left = sent + timeout - clock.now();
        if (left <= 0) break;
        await wait(left);
      }
      if (stream.bytes.length > 0) await untilSilent(silence);
      if (signal?.aborted) break;
      if (stream.bytes.length === 0) {
        result.missing.push(n);
      } else {
        const { dump, twice } = oneCopy(Uint8Array.from(stream.bytes));
        result.answered.push(n);
        if (twice) result.twice.push(n);
        pending.push(onDump(n, dump, { twice }));
      }
      // The pause; what comes in it belongs to no request.
      stream = createReceiver();
      lastByte = -Infinity;
      await wait(pause);
      while (stream.bytes.length > 0 && !signal?.aborted) {
        if (!result.late.includes(n)) result.late.push(n);
        await untilSilent(silence);
        stream = createReceiver();
      }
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
