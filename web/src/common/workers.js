// Workers of the page: each runs a script of its own, beside the page when
// it is served, or, in the page in one file, from the page's own data
// blocks, since a browser lets no page opened from disk load a worker's file.

// The bytes of a data block of the single-file page: gzip in base64 (the
// blanks around it are no part of it, and atob leaves them out).
export async function unpack(element) {
  const packed = Uint8Array.from(atob(element.textContent), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The id of the data block that holds the worker's script `file` in the page
// in one file: its name without ".js", "_" as "-", then "-source"
// (zip_worker.js: zip-worker-source). build_site.py names each block by it.
export const blockId = (file) => `${file.replace(/\.js$/, "").replaceAll("_", "-")}-source`;

// A worker running `file` (a script beside the page), or the script of its
// data block where the page has one.
export async function startWorker(document, file, options = {}) {
  const source = document.getElementById(blockId(file));
  if (source === null) return new Worker(file, options);
  const script = await unpack(source);
  return new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })), options);
}

// The page's side of a worker (`started`, a promise of it) that answers each
// request { ...request, id } with a reply { id, ... }: `run(request,
// transfer)` resolves to the reply; when the worker cannot start, or fails,
// to `failed(reason)` instead, and `onFailure(reason)` hears it once.
export function workerClient(started, failed, onFailure = () => {}) {
  const pending = new Map();
  let lastRun = 0;
  let worker = null;
  let reason = null;
  const fail = (why) => {
    worker = null;
    reason = why;
    onFailure(why);
    for (const resolve of pending.values()) resolve(failed(reason));
    pending.clear();
  };
  const ready = started.then((made) => {
    worker = made;
    worker.onmessage = ({ data }) => {
      pending.get(data.id)?.(data);
      pending.delete(data.id);
    };
    worker.onerror = (event) => fail(event.message || "its script did not load");
  }, (error) => fail(error.message));
  return {
    async run(request, transfer = []) {
      await ready;
      if (!worker) return failed(reason);
      return new Promise((resolve) => {
        const id = ++lastRun;
        pending.set(id, resolve);
        worker.postMessage({ ...request, id }, transfer);
      });
    },
  };
}
