// Export and Import of the library: an Export brought back by an Import is
// the library as it was (names, tags, dates, where each came from, earlier
// versions with their bytes and dates); files made by hand import by their
// names; only whole dumps of this maker are taken, each file left out named
// with its reason; a ZIP cut short gives what came before the cut.
import { converter, dump, keepingStore, zipWorker } from "./stand_ins.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";

const { DATABASE } = await import("../../../../web/src/library/database.js");
const { openLibrary } = await import("../../../../web/src/library/store.js");
const { exportLibrary } = await import("../../../../web/src/library/export.js");
const { checkDump, importFiles, importSummary, LEFT_OUT } = await import("../../../../web/src/library/import.js");
const { FILE_LIMIT, unzipFiles, zipFiles } = await import("../../../../web/src/library/zip_io.js");
const { MANIFEST } = await import("../../../../web/src/library/layout.js");
const { FULL, LibraryError } = await import("../../../../web/src/library/storage.js");

const going = () => new AbortController().signal;
const zipOf = (files) => zipFiles(files.map(([name, bytes]) => ({ name, bytes, level: name.endsWith(".syx") ? 0 : 1 })));

// The library the worker reads: one database for the whole file, as the
// worker keeps its connection.
const library = await openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto, name: DATABASE });
const text = async (bytes) => (await converter().run({ words: ["-t"], input: bytes.slice(), view: "output" })).text;

test("Export then Import brings back every entry as it was: names, tags, dates, source, versions with their bytes and dates", async () => {
  const names = ["bass, live", "a:b?", "bass", "bass", "CON", "LPT1", "x.syx", "x", "Größe"];
  const ids = [];
  for (const [k, name] of names.entries()) {
    const { entry } = await library.add(dump([k]), { name, text: await text(dump([k])), source: k === 1
      ? "preset 3 of the device" : "imported", tags: k === 2 ? ["bass", "live"] : [], added: 1_700_000_000_000 + k });
    ids.push(entry.id);
  }
  await library.saveVersion(ids[2], dump([2, 1]), await text(dump([2, 1])), 1_700_000_100_000);
  await library.saveVersion(ids[2], dump([2, 2]), await text(dump([2, 2])), 1_700_000_200_000);
  const entries = await library.list();
  const progress = [];
  const made = await exportLibrary({ entries, workers: [zipWorker(), zipWorker()], signal: going(),
    onProgress: (done, total) => progress.push([done, total]) });
  assert.deepEqual([made.dumps, made.versions], [names.length, 2]);
  assert.deepEqual(progress, [[names.length, names.length]]);
  // The layout: the list first, each dump and its text, the earlier versions in a folder of their own.
  const { files } = await unzipFiles(made.zip);
  assert.deepEqual(files.map((f) => f.name), [MANIFEST, "a_b_.syx", "a_b_.txt", "bass.syx", "bass.txt",
    "versions/bass/1.syx", "versions/bass/1.txt", "versions/bass/2.syx", "versions/bass/2.txt", "bass (2).syx",
    "bass (2).txt", "bass, live.syx", "bass, live.txt", "CON_.syx", "CON_.txt", "Größe.syx", "Größe.txt", "LPT1_.syx",
    "LPT1_.txt", "x.syx", "x.txt", "x_syx.syx", "x_syx.txt"]);
  assert.equal(new TextDecoder().decode(files[2].bytes), await text(dump([1])));

  const store = keepingStore();
  const result = await importFiles({ files: [{ name: "library.zip", file: made.zip }], converter: converter(),
    zipWorker: zipWorker(), store, signal: going() });
  assert.equal(importSummary(result), "Imported 9 dumps with 2 earlier versions.");
  const versionsOf = async (id) => Promise.all((await library.versions(id)).map(async (v) => ({ bytes: v.bytes,
    text: await text(v.bytes), saved: v.saved })));
  const expected = await Promise.all(entries.map(async (entry) => ({ bytes: (await library.get(entry.id)).bytes,
    name: entry.name, text: await text((await library.get(entry.id)).bytes), source: entry.source, tags: entry.tags,
    added: entry.added, changed: entry.changed, versions: await versionsOf(entry.id), listed: true })));
  assert.deepEqual(store.items, expected);
  assert.deepEqual(store.items.find((item) => item.name === "bass" && item.versions.length).versions.map((v) => v.saved),
    [1_700_000_000_002, 1_700_000_100_000]);
});

test("an Export stopped, or failed in a worker, says so and gives no ZIP", async () => {
  const entries = await library.list();
  const stopped = new AbortController();
  stopped.abort();
  assert.deepEqual(await exportLibrary({ entries, workers: [zipWorker()], signal: stopped.signal }), { stopped: true });
  const failing = { run: async () => ({ status: 1, error: "the disk is gone" }) };
  assert.deepEqual(await exportLibrary({ entries, workers: [failing, zipWorker()], signal: going() }),
    { failure: "the disk is gone" });
  // An entry deleted meanwhile is not in the ZIP, nor counted.
  const [first, ...rest] = entries;
  const made = await exportLibrary({ entries: [{ ...first, id: 99_999 }, ...rest], workers: [zipWorker()], signal: going() });
  assert.equal(made.dumps, entries.length - 1);
});

test("an Export fails with the worker's reason, or says the worker gave none; the files go to the join handed over", async () => {
  const entries = await library.list();
  const silent = { run: async () => ({ status: 1 }) };
  assert.deepEqual(await exportLibrary({ entries, workers: [silent], signal: going() }),
    { failure: "the worker did not pack it" });
  // The second worker fails while the first packs: no ZIP, though the first could join one.
  const hundred = Array.from({ length: 100 }, (_, k) => entries[k % entries.length]);
  const failing = { run: async (request) => (request.pack ? { status: 1, error: "the disk is gone" } : zipWorker().run(request)) };
  assert.deepEqual(await exportLibrary({ entries: hundred, workers: [zipWorker(), failing], signal: going() }),
    { failure: "the disk is gone" });
  // The join fails: said so.
  const worker = zipWorker();
  const noJoin = { run: (request) => (request.join ? Promise.resolve({ status: 1, error: "no room for the ZIP" }) : worker.run(request)) };
  assert.deepEqual(await exportLibrary({ entries, workers: [noJoin], signal: going() }), { failure: "no room for the ZIP" });
  // A hundred entries are two requests of fifty, and the join is handed the buffers of the files packed.
  const asked = [];
  const watched = { run: (request, transfer) => {
    asked.push(request.pack ? request.pack.length
      : request.join.files.length > 0 && request.join.files.every((file) => transfer.includes(file.data.buffer)));
    return worker.run(request);
  } };
  const made = await exportLibrary({ entries: hundred, workers: [watched], signal: going() });
  assert.equal(made.dumps, 100);
  assert.deepEqual(asked, [50, 50, true]);
});

test("many entries: every batch of fifty packed, by each worker in turn, in the list's order", async () => {
  const other = keepingStore();
  const entries = await library.list();
  // 130 entries of the list, some more than once: each a file name of its own.
  const many = Array.from({ length: 130 }, (_, k) => entries[k % entries.length]);
  const asked = [];
  const counting = (worker, n) => ({ run: (request) => {
    if (request.pack) asked.push([n, request.pack.length]);
    return worker.run(request);
  } });
  const progress = [];
  const made = await exportLibrary({ entries: many, workers: [counting(zipWorker(), 0), counting(zipWorker(), 1)],
    signal: going(), onProgress: (done) => progress.push(done) });
  assert.deepEqual(asked, [[0, 50], [1, 50], [0, 30]]);
  assert.deepEqual(progress, [50, 100, 130]);
  assert.equal(made.dumps, 130);
  const result = await importFiles({ files: [{ name: "many.zip", file: made.zip }], converter: converter(),
    zipWorker: zipWorker(), store: other, signal: going() });
  assert.equal(result.added, entries.length);
  assert.equal(result.duplicates.length, 130 - entries.length);
});

test("files made by hand import by their names: dumps, dumps with their texts, texts alone", async () => {
  const store = keepingStore();
  const conversions = converter();
  const zip = await zipOf([["Pad.syx", dump([1])], ["Pad.txt", new TextEncoder().encode("anything")],
    ["deep/Lead.syx", dump([2])], ["Keys.txt", new TextEncoder().encode(await text(dump([3])))], ["read me.md", Uint8Array.of(1)]]);
  const result = await importFiles({ files: [{ name: "hand.zip", file: new Blob([zip]) },
    { name: "loose.syx", file: new Blob([dump([4])]) }], converter: conversions, zipWorker: zipWorker(), store,
  signal: going() });
  assert.deepEqual(store.items.map((item) => [item.name, Array.from(item.bytes), item.source, item.text]), [
    ["Pad", Array.from(dump([1])), "imported", await text(dump([1]))],
    ["Lead", Array.from(dump([2])), "imported", await text(dump([2]))],
    ["Keys", Array.from(dump([3])), "imported", await text(dump([3]))],
    ["loose", Array.from(dump([4])), "imported", await text(dump([4]))]]);
  assert.deepEqual(Object.keys(store.items[0]).sort(), ["bytes", "name", "source", "text"]);
  assert.equal(importSummary(result), "Imported 4 dumps. Left out (no .syx or .txt): hand.zip/read me.md.");
});

test("only whole dumps of this maker are taken: each file left out is named with its reason", async () => {
  const store = keepingStore();
  const random = Uint8Array.from({ length: 3000 }, (_, k) => (k * 2654435761) >>> 24);
  const cut = dump([1, 2], [3, 4]).subarray(0, 15);
  const otherMaker = Uint8Array.of(0xf0, 0x00, 0x20, 0x33, 0x00, 0x15, 0x20, 1, 0xf7);
  // A file over the limit is refused before it is read.
  const huge = { size: FILE_LIMIT + 1, arrayBuffer: () => assert.fail("a file over the limit was read") };
  const zip = await zipOf([["in zip/random.syx", random], ["in zip/good.syx", dump([7])], ["in zip/empty.syx", new Uint8Array(0)]]);
  const list = JSON.stringify({ kind: "dumpline library", version: 1, entries: [
    { name: "Listed", dump: "Listed.syx", versions: [{ dump: "versions/Listed/1.syx" }, { dump: "versions/Listed/2.syx" }] },
    { name: "Broken", dump: "Broken.syx" }, { name: "Away", dump: "Away.syx" }] });
  const listed = await zipOf([[MANIFEST, new TextEncoder().encode(list)], ["Listed.syx", dump([8])],
    ["versions/Listed/1.syx", cut], ["versions/Listed/2.syx", dump([8, 1])], ["Broken.syx", random]]);
  const result = await importFiles({ files: [
    { name: "random.syx", file: new Blob([random]) }, { name: "cut.syx", file: new Blob([cut]) },
    { name: "other.syx", file: new Blob([otherMaker]) }, { name: "huge.syx", file: huge },
    { name: "mixed.zip", file: new Blob([zip]) }, { name: "listed.zip", file: new Blob([listed]) },
    { name: "notes.txt", file: new Blob([new TextEncoder().encode("# no message at all\n")]) },
  ], converter: converter(), zipWorker: zipWorker(), store, signal: going() });
  assert.deepEqual(store.items.map((item) => [item.name, item.versions?.length]), [["Listed", 1], ["good", undefined]]);
  assert.deepEqual(result.leftOut, [
    { name: "huge.syx", reason: LEFT_OUT.tooLarge },
    { name: "listed.zip/Away.syx", reason: LEFT_OUT.missing },
    { name: "listed.zip/versions/Listed/1.syx", reason: LEFT_OUT.cut },
    { name: "listed.zip/Broken.syx", reason: LEFT_OUT.otherMaker },
    { name: "random.syx", reason: LEFT_OUT.otherMaker },
    { name: "cut.syx", reason: LEFT_OUT.cut },
    { name: "other.syx", reason: LEFT_OUT.otherMaker },
    { name: "mixed.zip/in zip/random.syx", reason: LEFT_OUT.otherMaker },
    { name: "mixed.zip/in zip/empty.syx", reason: LEFT_OUT.empty },
  ]);
  assert.equal(importSummary(result), "Imported 2 dumps with 1 earlier version. No dump could be made of notes. " +
    "Left out: huge.syx (over 16 MiB, the most one file may hold); listed.zip/Away.syx (not there); " +
    "listed.zip/versions/Listed/1.syx, cut.syx (its last message is cut off); listed.zip/Broken.syx, random.syx, " +
    "other.syx, mixed.zip/in zip/random.syx (no dump of this maker); mixed.zip/in zip/empty.syx (empty).");
});

test("a ZIP cut short imports the files before the cut and names it; what is no ZIP is said", async () => {
  const files = Array.from({ length: 6 }, (_, k) => [`Preset ${k}.syx`, dump([k], [k, 1])]);
  const zip = await zipOf(files);
  const store = keepingStore();
  // Cut in the fifth file's data.
  const result = await importFiles({ files: [{ name: "half.zip", file: new Blob([zip.subarray(0, 4 * (30 + 12 + 20) + 40)]) },
    { name: "no.zip", file: new Blob(["hello"]) }, { name: "empty.zip", file: new Blob([]) }],
  converter: converter(), zipWorker: zipWorker(), store, signal: going() });
  assert.deepEqual(store.items.map((item) => item.name), ["Preset 0", "Preset 1", "Preset 2", "Preset 3"]);
  assert.equal(importSummary(result), "Imported 4 dumps. Not read: no.zip (the file is no ZIP), empty.zip (the file is empty). " +
    "half.zip is cut off in half.zip/Preset 4.syx: the 4 files before the cut were read.");
});

test("Stop ends an import: what was added before it is kept and said", async () => {
  const store = keepingStore();
  const stop = new AbortController();
  const files = Array.from({ length: 45 }, (_, k) => ({ name: `P${k}.syx`, file: new Blob([dump([k])]) }));
  // Stop comes while the first twenty are added.
  const addMany = store.addMany;
  store.addMany = (batch) => {
    stop.abort();
    return addMany(batch);
  };
  const progress = [];
  const result = await importFiles({ files, converter: converter(), zipWorker: zipWorker(), store, signal: stop.signal,
    onProgress: (done, total, words) => progress.push(words) });
  assert.equal(result.stopped, true);
  assert.equal(store.items.length, 20);
  assert.equal(importSummary(result), "Imported 20 dumps before Stop.");
  assert.deepEqual(progress, ["20 of 45 imported"]);
  // Stopped before it began: nothing read, nothing added.
  const none = keepingStore();
  const stopped = await importFiles({ files, converter: converter(), zipWorker: zipWorker(), store: none,
    signal: stop.signal });
  assert.deepEqual([none.items.length, importSummary(stopped)], [0, "Imported 0 dumps before Stop."]);
});

test("the words of an import, as the page says them", () => {
  const none = { added: 0, versions: 0, duplicates: [], failed: [], leftOut: [], unread: [], cuts: [], lists: [],
    skipped: [], stopped: false };
  for (const [result, words] of [
    [{ ...none, added: 1, duplicates: ["a_b_c_", "CON_", "con_ (2)"], unread: [{ name: "old backup.zip",
      reason: "the file is no ZIP" }], skipped: ["notes.md"] },
    "Imported 1 dump. Already in the library, kept once: a_b_c_, CON_, con_ (2). Not read: old backup.zip " +
      "(the file is no ZIP). Left out (no .syx or .txt): notes.md."],
    [{ ...none, duplicates: ["a", "b", "c", "d", "e", "f", "g"], skipped: ["1", "2", "3", "4", "5", "6"] },
      "Imported 0 dumps. Already in the library, kept once: a, b, c, d, e and 2 more. Left out (no .syx or .txt): 1, 2, 3, 4, 5 ...."],
    [{ ...none, added: 2, versions: 1, stopped: true, cuts: [{ name: "a.zip", at: null, after: 1 }] },
      "Imported 2 dumps with 1 earlier version before Stop. a.zip is cut off: the 1 file before the cut was read."],
    // Five are named all; the texts of which no dump was made each.
    [{ ...none, duplicates: ["a", "b", "c", "d", "e"], skipped: ["1", "2", "3", "4", "5"], failed: ["x", "y"] },
      "Imported 0 dumps. Already in the library, kept once: a, b, c, d, e. No dump could be made of x, y. " +
      "Left out (no .syx or .txt): 1, 2, 3, 4, 5."],
    [{ ...none, lists: [{ name: `b.zip/${MANIFEST}`, reason: "it is no JSON" }] },
      `Imported 0 dumps. The list b.zip/${MANIFEST} was not read (it is no JSON): the files beside it were imported by their names.`],
  ]) {
    assert.equal(importSummary(result), words);
  }
});

test("a list the import cannot read leaves its files to be taken by their names", async () => {
  const store = keepingStore();
  const zip = await zipOf([[MANIFEST, new TextEncoder().encode("{ not json")], ["Pad.syx", dump([1])]]);
  const result = await importFiles({ files: [{ name: "odd.zip", file: new Blob([zip]) }], converter: converter(),
    zipWorker: zipWorker(), store, signal: going() });
  assert.deepEqual(store.items.map((item) => item.name), ["Pad"]);
  assert.equal(importSummary(result), `Imported 1 dump. The list odd.zip/${MANIFEST} was not read (it is no JSON): ` +
    "the files beside it were imported by their names.");
});

test("what the converter says of a file decides it: its first message where it fails, a warning is no failure", async () => {
  const INCOMPLETE = "For some reason, the input file couldn't be handled completely, ...";
  for (const [reply, expected] of [
    [{ status: 0, text: "T", messages: [{ text: "Warning: a message of no known kind" }] }, { text: "T" }],
    [{ status: 0, text: "T" }, { text: "T" }],
    [{ status: 0 }, { text: "" }],
    [{ status: 2, text: "", messages: [{ text: INCOMPLETE }] }, { reason: LEFT_OUT.cut }],
    [{ status: 3, messages: [{ text: "Error: the dump holds a message of another device" }, { text: "more" }] },
      { reason: "Error: the dump holds a message of another device" }],
    [{ status: 4, messages: [] }, { reason: "the converter ended with 4" }],
    [{ status: -1 }, { reason: "the converter ended with -1" }],
  ]) {
    assert.deepEqual(await checkDump({ run: async () => reply }, dump([1])), expected, JSON.stringify(reply));
  }
});

test("a text of which the converter makes no dump, or an empty one, or one only in part, is named as such", async () => {
  const plain = converter();
  // The text's body says what the stand-in answers when asked for its dump.
  const answers = { empty: { status: 0, output: new Uint8Array(0), messages: [] }, none: { status: 0, messages: [] },
    partial: { status: 2, output: dump([1]), messages: [{ text: "Error: line 3 is no message" }] } };
  const tool = { run: async (request) => {
    const answer = answers[new TextDecoder().decode(request.input)];
    return request.words[0] === "-s" && answer ? answer : plain.run(request);
  } };
  const store = keepingStore();
  const files = ["empty", "none", "partial"].map((name) => ({ name: `${name}.txt`, file: new Blob([name]) }));
  const result = await importFiles({ files: [...files, { name: "Pad.syx", file: new Blob([dump([2])]) }], converter: tool,
    zipWorker: zipWorker(), store, signal: going() });
  assert.deepEqual(store.items.map((item) => item.name), ["Pad"]);
  assert.equal(importSummary(result), "Imported 1 dump. No dump could be made of empty, none, partial.");
});

test("files are told by their whole names and refused by their size before they are read, the limit itself taken", async () => {
  const store = keepingStore();
  const exact = dump([1, 2, 3]);
  const unread = { size: exact.length + 1, arrayBuffer: () => assert.fail("a file over the limit was read") };
  const result = await importFiles({ files: [{ name: "exact.syx", file: new Blob([exact]) },
    { name: "over.syx", file: unread }, { name: "old.zip.syx", file: new Blob([dump([4])]) }], converter: converter(),
  zipWorker: zipWorker(), store, signal: going(), limit: exact.length });
  assert.deepEqual(store.items.map((item) => [item.name, Array.from(item.bytes)]), [["exact", Array.from(exact)],
    ["old.zip", Array.from(dump([4]))]]);
  assert.deepEqual(result.leftOut, [{ name: "over.syx", reason: LEFT_OUT.tooLarge }]);
});

test("a file of a ZIP that cannot be read is left out with its reason, and the rest imported", async () => {
  const zip = await zipOf([["Pad.syx", dump([1])], ["Lead.syx", dump([2])]]);
  // One byte of Pad's data changed: its CRC no longer matches.
  zip[30 + "Pad.syx".length + 8] ^= 1;
  const store = keepingStore();
  const result = await importFiles({ files: [{ name: "bad.zip", file: new Blob([zip]) }], converter: converter(),
    zipWorker: zipWorker(), store, signal: going() });
  assert.deepEqual(store.items.map((item) => item.name), ["Lead"]);
  assert.equal(importSummary(result), "Imported 1 dump. Left out: bad.zip/Pad.syx (damaged in the ZIP).");
});

// The library's ZIP worker, each request it is asked kept in `asked`.
function watchedZipWorker() {
  const worker = zipWorker();
  const asked = [];
  return { asked, run: (request) => {
    asked.push(request);
    return worker.run(request);
  } };
}

test("a large ZIP is read a few megabytes at a time, the reading said, and let go of at the end or at Stop", async () => {
  // Three files of 5 MiB stored: two in the worker's first reply, the third in its second.
  const big = (k) => new Uint8Array(5 << 20).fill(k);
  const zip = new Blob([await zipFiles([["a.bin", big(1)], ["b.bin", big(2)], ["c.bin", big(3)], ["Pad.syx", dump([1])]]
    .map(([name, bytes]) => ({ name, bytes, level: 0 })))]);
  const worker = watchedZipWorker();
  const progress = [];
  const store = keepingStore();
  const result = await importFiles({ files: [{ name: "big.zip", file: zip }], converter: converter(), zipWorker: worker,
    store, signal: going(), onProgress: (...said) => progress.push(said) });
  assert.deepEqual(store.items.map((item) => item.name), ["Pad"]);
  assert.equal(importSummary(result), "Imported 1 dump. Left out (no .syx or .txt): big.zip/a.bin, big.zip/b.bin, big.zip/c.bin.");
  const token = worker.asked[0].unzip;
  assert.deepEqual(worker.asked, [{ unzip: token, file: zip }, { unzip: token, file: undefined }, { close: token }]);
  const read = 2 * (30 + 5 + (5 << 20));
  assert.deepEqual(progress, [[read, zip.size, "Reading big.zip: 10 of 16 MB"], [zip.size, zip.size, "Reading big.zip: 16 of 16 MB"]]);

  // Stop while it is read: no more of it is asked for, and the worker lets it go.
  const stop = new AbortController();
  const stopped = watchedZipWorker();
  const halfway = await importFiles({ files: [{ name: "big.zip", file: zip }], converter: converter(), zipWorker: stopped,
    store: keepingStore(), signal: stop.signal, onProgress: () => stop.abort() });
  assert.deepEqual(stopped.asked.map((request) => Object.keys(request)[0]), ["unzip", "close"]);
  assert.equal(importSummary(halfway), "Imported 0 dumps before Stop. Left out (no .syx or .txt): big.zip/a.bin, big.zip/b.bin.");
});

test("an import stopped before it begins neither reads nor refuses a file", async () => {
  const stop = new AbortController();
  stop.abort();
  const huge = { size: FILE_LIMIT + 1, arrayBuffer: () => assert.fail("a file was read after Stop") };
  const result = await importFiles({ files: [{ name: "huge.syx", file: huge }, { name: "Pad.syx", file: huge }],
    converter: converter(), zipWorker: zipWorker(), store: keepingStore(), signal: stop.signal });
  assert.equal(importSummary(result), "Imported 0 dumps before Stop.");
});

test("the import says how far it is, twenty at a time", async () => {
  const files = Array.from({ length: 41 }, (_, k) => ({ name: `P${k}.syx`, file: new Blob([dump([k])]) }));
  const progress = [];
  const result = await importFiles({ files, converter: converter(), zipWorker: zipWorker(), store: keepingStore(),
    signal: going(), onProgress: (...said) => progress.push(said) });
  assert.equal(result.added, 41);
  assert.deepEqual(progress, [[20, 41, "20 of 41 imported"], [40, 41, "40 of 41 imported"]]);
});

test("where the browser refuses to keep more, the import ends: what was added is kept, the rest counted as not kept", async () => {
  const files = Array.from({ length: 45 }, (_, k) => ({ name: `P${k}.syx`, file: new Blob([dump([k])]) }));
  // The first twenty are kept; from then on the browser refuses every change.
  const full = (store) => {
    const addMany = store.addMany;
    let calls = 0;
    store.addMany = async (batch) => {
      if (++calls > 1) throw new LibraryError(FULL, new DOMException("", "QuotaExceededError"));
      return addMany(batch);
    };
    return store;
  };
  const store = full(keepingStore());
  const result = await importFiles({ files, converter: converter(), zipWorker: zipWorker(), store, signal: going() });
  assert.equal(store.items.length, 20);
  assert.equal(importSummary(result), "Imported 20 dumps. 25 not kept: the browser refused to keep more (its storage " +
    "for this page is full). Delete entries or free space on the disk, then import again: what is kept already is kept once.");
  // Any other trouble of the store is no refusal: the import fails with it.
  const broken = keepingStore();
  broken.addMany = async () => { throw new Error("the disk is gone"); };
  await assert.rejects(importFiles({ files, converter: converter(), zipWorker: zipWorker(), store: broken, signal: going() }),
    /the disk is gone/);
});

test("entries alike in bytes, name and date come back as many as they were, across the import's batches", async () => {
  // Nineteen entries, then two alike (one given the other's bytes and name): the second is the first of a new batch.
  const alike = { bytes: dump([99]), name: "Twin", added: 2_000_000, listed: true };
  await library.addMany([...Array.from({ length: 19 }, (_, k) => ({ bytes: dump([98, k]), name: `One ${k}`,
    added: 1_000_000 + k, listed: true })), alike, alike]);
  const mine = (await library.list()).filter((entry) => entry.added >= 1_000_000 && entry.added <= 2_000_000);
  assert.equal(mine.length, 21);
  const made = await exportLibrary({ entries: mine, workers: [zipWorker()], signal: going() });
  const fresh = await openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto, name: "alike" });
  try {
    const importOnce = () => importFiles({ files: [{ name: "library.zip", file: made.zip }], converter: converter(),
      zipWorker: zipWorker(), store: fresh, signal: going() });
    assert.deepEqual([(await importOnce()).added, (await fresh.list()).length], [21, 21]);
    // The same Export again adds nothing.
    const again = await importOnce();
    assert.deepEqual([again.added, again.duplicates.length, (await fresh.list()).length], [0, 21, 21]);
  } finally {
    fresh.close();
  }
});

test.after(() => library.close());
