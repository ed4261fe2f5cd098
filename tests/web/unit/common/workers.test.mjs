// A worker started from its file beside the page, or, in the page in one
// file, from the data block that its name gives.
import { test } from "node:test";
import assert from "node:assert/strict";
import { gzipSync } from "node:zlib";
import { blockId, startWorker } from "../../../../web/src/common/workers.js";

test("a worker's data block is named after its file", () => {
  assert.equal(blockId("worker.js"), "worker-source");
  assert.equal(blockId("zip_worker.js"), "zip-worker-source");
  assert.equal(blockId("clock.js"), "clock-source");
  assert.equal(blockId("a_b_c.js"), "a-b-c-source");
  assert.equal(blockId("js.js"), "js-source", "only the extension goes");
});

test("a worker starts from its file, or from the block of that name where the page has one", async (t) => {
  const made = [];
  globalThis.Worker = class { constructor(url, options) { made.push({ url, options }); } };
  t.after(() => { delete globalThis.Worker; });
  const blobs = [];
  t.mock.method(URL, "createObjectURL", (blob) => {
    blobs.push(blob);
    return "blob:test/1";
  });
  const blocks = { "zip-worker-source": ` ${gzipSync(Buffer.from("onmessage = null;")).toString("base64")}\n` };
  const page = { getElementById: (id) => (id in blocks ? { textContent: blocks[id] } : null) };
  await startWorker(page, "clock.js", { name: "clock" });
  await startWorker(page, "zip_worker.js", { name: "zip" });
  assert.deepEqual(made, [{ url: "clock.js", options: { name: "clock" } },
    { url: "blob:test/1", options: { name: "zip" } }]);
  assert.equal(await blobs[0].text(), "onmessage = null;");
  assert.equal(blobs[0].type, "text/javascript");
});
