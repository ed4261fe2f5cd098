import { test } from "node:test";
import assert from "node:assert/strict";
import { gzipSync } from "node:zlib";
import { createConverter } from "../../../../web/src/converter/converter.js";

// A stand-in for the browser's Worker: each made is kept, with what it was
// made of and every message posted to it; `reply(data)` answers as the
// worker's script would, `fail(message)` as a script that does not load.
class StandInWorker {
  static made = [];

  constructor(url, options) {
    Object.assign(this, { url, options, posted: [], onmessage: null, onerror: null });
    StandInWorker.made.push(this);
  }

  postMessage(data, transfer = []) {
    this.posted.push({ data, transfer });
  }

  reply(data) {
    this.onmessage({ data });
  }

  fail(message) {
    this.onerror({ message });
  }
}

// The page's document, with the data blocks of the page in one file where given.
const pageDocument = (blocks = {}) => ({ getElementById: (id) => (id in blocks ? { textContent: blocks[id] } : null) });
const settle = () => new Promise((resolve) => setImmediate(resolve));
// Until `done()`: the page in one file unpacks its data blocks first.
async function until(done) {
  for (let k = 0; k < 1000 && !done(); k++) await new Promise((resolve) => setTimeout(resolve, 1));
}

// Node has no Worker of the browser's kind: the stand-in is the one.
globalThis.Worker = StandInWorker;

function start(document = pageDocument()) {
  StandInWorker.made = [];
  const failures = [];
  const converter = createConverter(document, (reason) => `Not started (${reason}).`, (reason) => failures.push(reason));
  return { converter, failures };
}

test("each run is one request to the worker, and each reply goes to its own run", async () => {
  const { converter, failures } = start();
  const input = Uint8Array.of(0xf0, 0xf7);
  const first = converter.run({ words: ["-t"], input, view: "output" });
  const second = converter.run({ words: ["-s"], text: "NAME a\n", lineEnd: "\n", view: "none" });
  await settle();
  const [worker] = StandInWorker.made;
  assert.deepEqual([worker.url, worker.options], ["worker.js", { name: "converter" }]);
  assert.deepEqual(worker.posted.map((p) => p.data), [{ words: ["-t"], input, view: "output", id: 1 },
    { words: ["-s"], text: "NAME a\n", lineEnd: "\n", view: "none", id: 2 }]);
  // The input's bytes are handed over, not copied; a text has none.
  assert.deepEqual(worker.posted.map((p) => p.transfer), [[input.buffer], []]);
  worker.reply({ id: 2, status: 0, text: "second" });
  worker.reply({ id: 1, status: 0, text: "first" });
  // A reply to no run (one answered already) is no one's.
  worker.reply({ id: 1, status: 0, text: "again" });
  assert.deepEqual(await Promise.all([first, second]), [{ id: 1, status: 0, text: "first" },
    { id: 2, status: 0, text: "second" }]);
  assert.deepEqual(failures, []);
});

test("a worker that fails answers every run under way, and each after, as a failed run", async () => {
  const { converter, failures } = start();
  const pending = converter.run({ words: ["-t"], input: Uint8Array.of(0xf0), view: "output" });
  await settle();
  StandInWorker.made[0].fail("");
  const failed = { status: -1, output: null, lineEnd: "\n", text: "",
    messages: [{ text: "Not started (its script did not load)." }] };
  assert.deepEqual(await pending, failed);
  assert.deepEqual(await converter.run({ words: ["-s"] }), failed);
  assert.deepEqual(failures, ["its script did not load"]);
  const named = start();
  named.converter.run({ words: [] });
  await settle();
  StandInWorker.made[0].fail("out of memory");
  assert.deepEqual(named.failures, ["out of memory"]);
  // A worker that cannot even be made.
  globalThis.Worker = class { constructor() { throw new Error("refused here"); } };
  try {
    const refused = [];
    const none = createConverter(pageDocument(), (reason) => `No (${reason}).`, (reason) => refused.push(reason));
    assert.deepEqual((await none.run({ words: [] })).messages, [{ text: "No (refused here)." }]);
    assert.deepEqual(refused, ["refused here"]);
  } finally {
    globalThis.Worker = StandInWorker;
  }
});

test("the page in one file starts its worker from its own data blocks and hands it the tool", async (t) => {
  const packed = (text) => ` ${gzipSync(Buffer.from(text)).toString("base64")}\n`;
  const script = "self.createDumpline = () => {};";
  const made = [];
  t.mock.method(URL, "createObjectURL", (blob) => {
    made.push(blob);
    return "blob:test/worker";
  });
  const { converter } = start(pageDocument({ "worker-source": packed(script), "wasm-source": packed("\0asm") }));
  const run = converter.run({ words: ["-t"] });
  await until(() => StandInWorker.made[0]?.posted.length === 2);
  const [worker] = StandInWorker.made;
  assert.deepEqual([worker.url, worker.options], ["blob:test/worker", { name: "converter" }]);
  assert.equal(await made[0].text(), script);
  assert.equal(made[0].type, "text/javascript");
  const [tool, request] = worker.posted;
  assert.deepEqual(Buffer.from(tool.data.wasm), Buffer.from("\0asm"));
  assert.deepEqual(tool.transfer, [tool.data.wasm.buffer]);
  assert.deepEqual(request.data, { words: ["-t"], id: 1 });
  worker.reply({ id: 1, status: 0 });
  assert.deepEqual(await run, { id: 1, status: 0 });
});
