// Sending a dump paced as the wire carries it. The MIDI port, the clock and
// the timer are handed in, so that the pacing runs the same under test.

// A MIDI cable carries 31250 bits a second, ten bits a byte: 0.32 ms a byte.
export const WIRE_MS_PER_BYTE = 0.32;

// How long before its time a message is handed to the port. A message handed
// over cannot be called back where the port has no clear() (Chromium), so
// Stop takes effect after at most this and that message's time on the wire.
export const LOOK_AHEAD_MS = 10;

// The earliest time the next message may leave, when the one before left at
// `left` (the later of its hand-over and its time stamp: a late message delays
// all after it instead of squeezing them) with `length` bytes: after it has
// passed the wire, plus the pause; in slow mode, plus the slow pause once the
// bytes since the last one reach the slow count. `sinceSlow` counts those
// bytes before the one that left; returns { at, sinceSlow } for the next.
export function nextDeparture(left, length, settings, sinceSlow = 0) {
  let at = left + length * WIRE_MS_PER_BYTE + settings.pause;
  let counted = sinceSlow + length;
  if (settings.slow && counted >= settings.slow.bytes) {
    at += settings.slow.pause;
    counted = 0;
  }
  return { at, sinceSlow: counted };
}

// The time that the messages from `next` on take at the least, from the
// departure of the one before them.
export function timeLeft(messages, next, settings) {
  let at = 0;
  let sinceSlow = 0;
  for (let k = next; k < messages.length; k++) {
    ({ at, sinceSlow } = nextDeparture(at, messages[k].length, settings, sinceSlow));
  }
  return at;
}

// Sends `messages` to `port` paced as above. `clock.now()` gives the time in
// ms, `clock.sleep(ms)` waits at least that long; `stopped()` is asked before
// each message; `progress(sent, msLeft)` hears after each. With `timed`, each
// message is handed over shortly before its time with that time stamped on
// it, for a browser that holds a message until its time stamp and no longer
// (Chromium). Without, each is handed over at its time with no time stamp:
// a browser that holds a stamped message longer (Firefox's own MIDI stack
// keeps it until the next send) would strand the last one. Returns the
// number of messages handed over.
export async function sendPaced(messages, port, settings, clock, stopped, progress = () => {}, { timed = true } = {}) {
  const ahead = timed ? LOOK_AHEAD_MS : 0;
  let due = clock.now() + ahead;
  let sinceSlow = 0;
  let sent = 0;
  for (const message of messages) {
    await clock.sleep(Math.max(0, due - ahead - clock.now()));
    // Unstamped, a message must not leave before its time: a timer that woke
    // a little early by the page's clock is asked again (a nanosecond is no
    // wait: the clock would not move for it). Stamped, the port holds it.
    for (let wait = due - clock.now(); !timed && wait > 1e-6; wait = due - clock.now()) await clock.sleep(wait);
    if (stopped()) break;
    if (timed) port.send(message, due);
    else port.send(message);
    // Taken once the port has it: a message cannot have left before that.
    const handedOver = clock.now();
    sent++;
    const left = Math.max(handedOver, due);
    ({ at: due, sinceSlow } = nextDeparture(left, message.length, settings, sinceSlow));
    progress(sent, Math.max(0, left - clock.now()) + timeLeft(messages, sent, settings)
      + message.length * WIRE_MS_PER_BYTE);
  }
  if (sent < messages.length && port.clear) port.clear();
  return sent;
}
