// The clock of paced work (backups, sends): now() in ms, and sleep(ms),
// whose timers run in a worker of their own (clock_worker.js, served as
// clock.js), so that a backup behind another tab runs at the speed it runs
// in front. Where no worker can be had it sleeps with the page's timers.
// close() ends the worker and every sleep under way; a clock is made for one
// task and closed at its end.
import { startWorker } from "./workers.js";

export function createClock(document) {
  // The sleeps under way, by id: { resolve, due }.
  const pending = new Map();
  let next = 0;
  let closed = false;
  let worker = null;
  // The page's own timers, for what was asked of a worker that failed.
  const byPage = () => {
    worker = null;
    for (const { resolve, due } of pending.values()) setTimeout(resolve, Math.max(0, due - performance.now()));
    pending.clear();
  };
  const started = startWorker(document, "clock.js", { name: "clock" }).then((made) => {
    if (closed) {
      made.terminate();
      return;
    }
    worker = made;
    worker.onmessage = ({ data: id }) => {
      pending.get(id)?.resolve();
      pending.delete(id);
    };
    worker.onerror = byPage;
  }, () => {});
  return {
    now: () => performance.now(),
    async sleep(ms) {
      await started;
      if (closed) return;
      await new Promise((resolve) => {
        if (!worker) {
          setTimeout(resolve, ms);
          return;
        }
        const id = ++next;
        pending.set(id, { resolve, due: performance.now() + ms });
        worker.postMessage({ id, ms });
      });
    },
    close() {
      closed = true;
      worker?.terminate();
      worker = null;
      for (const { resolve } of pending.values()) resolve();
      pending.clear();
    },
  };
}
