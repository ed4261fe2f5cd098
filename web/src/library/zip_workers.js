// The page's side of the library's ZIP worker (zip_worker.js): started from
// its file beside the page, or, in the page in one file, from the page's own
// data block (a browser lets no page opened from disk load a worker's file).
// `run(request, transfer)` sends a request and resolves to its reply; a
// worker that cannot start answers each request with status 1 and the reason.
import { unpack } from "../converter/converter.js";

async function startWorker(document) {
  const source = document.getElementById("zip-worker-source");
  if (source === null) return new Worker("zip_worker.js", { name: "zip" });
  const script = await unpack(source);
  return new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })), { name: "zip" });
}

export function startZipWorker(document) {
  const pending = new Map();
  let lastRun = 0;
  let worker = null;
  let reason = null;
  const fail = (why) => {
    worker = null;
    reason = `the library's ZIP worker did not start (${why})`;
    for (const resolve of pending.values()) resolve({ status: 1, error: reason });
    pending.clear();
  };
  const ready = startWorker(document).then((started) => {
    worker = started;
    worker.onmessage = ({ data }) => {
      pending.get(data.id)?.(data);
      pending.delete(data.id);
    };
    worker.onerror = (event) => fail(event.message || "its script did not load");
  }, (error) => fail(error.message));
  return {
    async run(request, transfer = []) {
      await ready;
      if (!worker) return { status: 1, error: reason };
      return new Promise((resolve) => {
        const id = ++lastRun;
        pending.set(id, resolve);
        worker.postMessage({ ...request, id }, transfer);
      });
    },
  };
}
