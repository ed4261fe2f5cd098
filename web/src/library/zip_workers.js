// The page's side of the library's ZIP worker (zip_worker.js), started from
// its file beside the page or, in the page in one file, from its data block.
// `run(request, transfer)` sends a request and resolves to its reply; a
// worker that cannot start answers each request with status 1 and the reason.
import { startWorker, workerClient } from "../common/workers.js";

export function startZipWorker(document) {
  return workerClient(startWorker(document, "zip_worker.js", { name: "zip" }),
    (why) => ({ status: 1, error: `the library's ZIP worker did not start (${why})` }));
}
