// The converter client: runs of the console tool in the worker (worker.js),
// one request and one reply each, so that the page never waits for the tool.
// The page hands bytes in and shows what comes back; see worker.js for what
// a request names and a reply holds.

// The bytes of a data block of the single-file page: gzip in base64 (the
// blanks around it are no part of it, and atob leaves them out).
async function unpack(element) {
  const packed = Uint8Array.from(atob(element.textContent), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The worker: from its file beside the page, or, in the single-file form,
// from the page's own data blocks (a browser lets no page opened from disk
// load a worker's file). A worker named "packer" only packs files of a ZIP,
// and is given no tool.
async function startWorker(document, name) {
  const source = document.getElementById("worker-source");
  if (source === null) return new Worker("worker.js", { name });
  const script = await unpack(source);
  const worker = new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })), { name });
  if (name === "packer") return worker;
  const wasm = await unpack(document.getElementById("wasm-source"));
  worker.postMessage({ wasm }, [wasm.buffer]);
  return worker;
}

// A converter for the page: `run(request)` resolves to the reply, or, when the
// worker cannot start, to a failed run whose message `failed(reason)` gives;
// `onFailure(reason)` hears once that it cannot. With `name` "packer", its
// worker only packs files of a ZIP.
export function createConverter(document, failed, onFailure, name = "converter") {
  const pending = new Map();
  let lastRun = 0;
  let worker = null;
  let reason = null;
  const noConverter = () => ({ status: -1, output: null, lineEnd: "\n", text: "",
    messages: [{ text: failed(reason) }] });
  const fail = (why) => {
    worker = null;
    reason = why;
    onFailure(why);
    for (const resolve of pending.values()) resolve(noConverter());
    pending.clear();
  };
  const ready = startWorker(document, name).then((started) => {
    worker = started;
    worker.onmessage = ({ data }) => {
      pending.get(data.id)?.(data);
      pending.delete(data.id);
    };
    worker.onerror = (event) => fail(event.message || "its script did not load");
  }, (error) => fail(error.message));

  return {
    async run(request) {
      await ready;
      if (!worker) return noConverter();
      return new Promise((resolve) => {
        const id = ++lastRun;
        pending.set(id, resolve);
        // The input's bytes go to the worker, not a copy of them (a Blob is
        // no copy either).
        worker.postMessage({ ...request, id }, request.input?.buffer ? [request.input.buffer] : []);
      });
    },
  };
}
