// A clock of virtual time and a stand-in device that answers backup
// requests by it, for the tests of the backup loop and of the section.
// A clock of its own time: sleep() and the device's answers are timers that
// fire in order of their time once everything else has settled.
export function virtualClock(start = 0) {
  let now = start;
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
      let idle = 0;
      const result = work.finally(() => { finished = true; });
      while (!finished) {
        await new Promise((resolve) => setImmediate(resolve));
        if (finished) break;
        const next = timers.shift();
        if (!next) {
          // Work of real time (a store's transactions) may still be under way.
          await new Promise((resolve) => setTimeout(resolve, 1));
          if (++idle > 1000) throw new Error("nothing left to wait for, and the work is not done");
          continue;
        }
        idle = 0;
        now = Math.max(now, next.time);
        next.fire();
      }
      return result;
    },
  };
}

// The answer of preset n: two messages that name it, numbered 0 and 1, of
// device 0, model 21 (0x15) unless `ids` says another.
export const answerOf = (n, [device, model] = [0x00, 0x15]) => [[0xf0, 0x00, 0x20, 0x32, device, model, 0x20, 0, 0, n, 0xf7],
  [0xf0, 0x00, 0x20, 0x32, device, model, 0x20, 0, 1, n, 0x33, 0xf7]];

// A stand-in device: for each request it answers as `behaviour(n)` says:
// { after: ms, copies: 1, gap: ms between copies, ids: [device, model],
// sends: the presets whose dumps it sends (n alone unless said), stall: ms
// more between the two pieces of its first message } or null for no answer;
// each message in two pieces 3 ms apart, with a clock byte (F8) between them. It answers one request at a time, in the order they
// came, as a device does: an answer starts no sooner than the one before
// it has ended.
export function standInDevice(clock, behaviour) {
  let take = () => {};
  let free = 0;
  const requests = [];
  const port = {
    send(bytes) {
      const n = bytes[7];
      requests.push({ n, at: clock.now(), bytes: Array.from(bytes) });
      const how = behaviour(n);
      if (!how) return;
      let time = Math.max(clock.now() + how.after, free);
      for (let copy = 0; copy < (how.copies ?? 1); copy++) {
        if (copy > 0) time += how.gap ?? 0;
        for (const [k, message] of (how.sends ?? [n]).flatMap((m) => answerOf(m, how.ids)).entries()) {
          const cut = 4;
          const stall = k === 0 && copy === 0 ? how.stall ?? 0 : 0;
          clock.at(time, () => take(Uint8Array.from(message.slice(0, cut))));
          clock.at(time + 1, () => take(Uint8Array.from([0xf8])));
          clock.at(time + 3 + stall, () => take(Uint8Array.from(message.slice(cut))));
          time += 5 + stall;
        }
      }
      free = time;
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
