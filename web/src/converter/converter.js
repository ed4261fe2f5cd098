// The converter client: runs of the console tool in the worker (worker.js),
// one request and one reply each, so that the page never waits for the tool.
// The page hands bytes in and shows what comes back; see worker.js for what
// a request names and a reply holds.
import { startWorker, unpack, workerClient } from "../common/workers.js";

// The worker, given the WebAssembly of the page's own data block in the page
// in one file (served, it loads it from beside the page).
async function startTool(document) {
  const worker = await startWorker(document, "worker.js", { name: "converter" });
  const wasmSource = document.getElementById("wasm-source");
  if (wasmSource !== null) {
    const wasm = await unpack(wasmSource);
    worker.postMessage({ wasm }, [wasm.buffer]);
  }
  return worker;
}

// A converter for the page: `run(request)` resolves to the reply, or, when the
// worker cannot start, to a failed run whose message `failed(reason)` gives;
// `onFailure(reason)` hears once that it cannot.
export function createConverter(document, failed, onFailure) {
  const noConverter = (reason) => ({ status: -1, output: null, lineEnd: "\n", text: "",
    messages: [{ text: failed(reason) }] });
  const client = workerClient(startTool(document), noConverter, onFailure);
  return {
    // The input's bytes go to the worker, not a copy of them (a Blob is no copy either).
    run: (request) => client.run(request, request.input?.buffer ? [request.input.buffer] : []),
  };
}
