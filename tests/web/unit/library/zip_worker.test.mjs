// The library's ZIP worker, as the page talks to it: each request is answered
// once, with its id, and only with what was asked; the bytes it hands over
// are each file's own, whole buffer and nothing more; every file of an Export
// keeps the date of its entry or version; a ZIP is read a few megabytes at a
// time under its token, apart from any other, until it ends, fails or is
// closed; the library is opened again once it was deleted under the worker,
// or once it could not be opened.
import { IDBFactory } from "./stand_ins.mjs";
import { after, test } from "node:test";
import assert from "node:assert/strict";

const { DATABASE, FORM, done } = await import("../../../../web/src/library/database.js");
const { openLibrary } = await import("../../../../web/src/library/store.js");
const { MANIFEST } = await import("../../../../web/src/library/layout.js");
const { REFUSED, unzipFiles, zipFiles } = await import("../../../../web/src/library/zip_io.js");
const { LibraryError, NEWER } = await import("../../../../web/src/library/storage.js");

// The worker's thread: each reply, with the buffers handed over with it.
assert.ok(globalThis.indexedDB instanceof IDBFactory);
const handle = globalThis.onmessage;
const replies = [];
const waiting = new Map();
globalThis.postMessage = (reply, transfer) => {
  replies.push(reply);
  waiting.get(reply.id)?.({ reply, transfer });
  waiting.delete(reply.id);
};
let asked = 0;
const ask = (request) => new Promise((resolve) => {
  const id = `request ${++asked}`;
  waiting.set(id, resolve);
  handle({ data: { ...request, id } });
});

// The buffers handed over are those of the files' bytes, each file's own and
// all of it: the page then holds no copy, and no more than those bytes.
function assertHandedOver(files, field, transfer) {
  const bytes = files.map((file) => file[field]).filter(Boolean);
  assert.deepEqual(transfer, bytes.map((b) => b.buffer));
  for (const b of bytes) assert.deepEqual([b.byteOffset, b.buffer.byteLength], [0, b.length]);
}

// A new library in the database the worker reads, the one before deleted
// under the worker (its last store closed first, as the tests' own).
let current = null;
after(() => current?.close());
async function freshLibrary() {
  current?.close();
  await done(globalThis.indexedDB.deleteDatabase(DATABASE));
  current = await openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto, name: DATABASE });
  return current;
}

const bytesOf = (...values) => Uint8Array.from([0xf0, ...values, 0xf7]);
const ADDED = Date.UTC(2023, 10, 14, 9, 30, 12);
const CHANGED = Date.UTC(2024, 1, 29, 23, 59, 58);
const SAVED = [Date.UTC(2024, 0, 2, 3, 4, 6), Date.UTC(2024, 5, 7, 8, 9, 10)];

// A library of "Pad", changed since it was added and with two earlier
// versions, and "Lead", whose dump the database holds in part of a larger
// buffer (as a record written by another page may be).
async function padAndLead() {
  const library = await freshLibrary();
  const [pad, lead] = await library.addMany([
    { bytes: bytesOf(1), name: "Pad", text: "pad now\n", added: ADDED, changed: CHANGED, versions: [
      { bytes: bytesOf(2), text: "pad first\n", saved: SAVED[0] },
      { bytes: bytesOf(3), text: "pad then\n", saved: SAVED[1] }] },
    { bytes: bytesOf(4, 5), name: "Lead", text: "lead\n", added: ADDED, versions: [] },
  ]);
  const db = await new Promise((resolve, reject) => {
    const request = globalThis.indexedDB.open(DATABASE, FORM);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const contents = db.transaction("contents", "readwrite").objectStore("contents");
  const kept = await done(contents.get(lead.entry.hash));
  const larger = new Uint8Array(64).fill(0x55);
  larger.set(kept.bytes, 10);
  await done(contents.put({ ...kept, bytes: larger.subarray(10, 10 + kept.bytes.length) }));
  db.close();
  return { pad: pad.entry.id, lead: lead.entry.id };
}

// Each file's time as the ZIP's directory keeps it, in ms of local time.
function zipTimes(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.length);
  const times = [];
  for (let at = view.getUint32(zip.length - 6, true); view.getUint32(at, true) === 0x02014b50;) {
    const [time, date] = [view.getUint16(at + 12, true), view.getUint16(at + 14, true)];
    times.push(new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63,
      (time & 31) * 2).getTime());
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return times;
}
// A time as a ZIP can keep it: in steps of two seconds.
const inZip = (ms) => Math.floor(ms / 2000) * 2000;

const NAMES = ["Pad.syx", "Pad.txt", "versions/Pad/1.syx", "versions/Pad/1.txt", "versions/Pad/2.syx",
  "versions/Pad/2.txt", "Lead.syx", "Lead.txt"];
const TIMES = [CHANGED, CHANGED, SAVED[0], SAVED[0], SAVED[1], SAVED[1], ADDED, ADDED];

test("pack reads the entries asked, with their versions and dates, and hands over each file's own bytes", async () => {
  const { pad, lead } = await padAndLead();
  const { reply, transfer } = await ask({ pack: [{ id: pad, file: "Pad" }, { id: 9999, file: "Gone" },
    { id: lead, file: "Lead" }] });
  assert.equal(reply.status, 0);
  assert.deepEqual(reply.records.map((record) => record?.name ?? null), ["Pad", null, "Lead"]);
  assert.deepEqual(reply.files.map((file) => [file.name, file.mtime, file.level]),
    NAMES.map((name, k) => [name, TIMES[k], name.endsWith(".txt") ? 1 : 0]));
  // The dumps as they are, the texts deflated.
  assert.deepEqual(reply.files.filter((file) => file.level === 0).map((file) => [...file.data]),
    [[...bytesOf(1)], [...bytesOf(2)], [...bytesOf(3)], [...bytesOf(4, 5)]]);
  assertHandedOver(reply.files, "data", transfer);
});

test("join makes a ZIP of the files packed, the list first, each file with its entry's or version's date", async () => {
  const { pad, lead } = await padAndLead();
  const packed = (await ask({ pack: [{ id: pad, file: "Pad" }, { id: lead, file: "Lead" }] })).reply;
  const before = Date.now();
  const { reply, transfer } = await ask({ join: { files: packed.files, records: packed.records } });
  const after = Date.now();
  assert.deepEqual([reply.status, reply.zip.type, transfer], [0, "application/zip", undefined]);
  const zip = new Uint8Array(await reply.zip.arrayBuffer());
  const [listed, ...times] = zipTimes(zip);
  assert.deepEqual(times, TIMES.map(inZip));
  assert.ok(listed >= inZip(before) && listed <= after, "the list is dated when it was made");
  const { files } = await unzipFiles(reply.zip);
  assert.deepEqual(files.map((file) => file.name), [MANIFEST, ...NAMES]);
  assert.deepEqual(JSON.parse(new TextDecoder().decode(files[0].bytes)).entries.map((entry) => entry.name),
    ["Pad", "Lead"]);
  assert.deepEqual(files.slice(1).map((file) => new TextDecoder().decode(file.bytes)).filter((t) => t.endsWith("\n")),
    ["pad now\n", "pad first\n", "pad then\n", "lead\n"]);
});

test("the library is opened again after it was deleted under the worker, or could not be opened", async () => {
  await padAndLead();
  // A library of a newer form than this page's is refused, saying so.
  await done(globalThis.indexedDB.deleteDatabase(DATABASE));
  await new Promise((resolve) => {
    const request = globalThis.indexedDB.open(DATABASE, FORM + 1);
    request.onsuccess = () => resolve(request.result.close());
  });
  const refused = (await ask({ pack: [{ id: 1, file: "One" }] })).reply;
  assert.deepEqual([refused.status, refused.error], [1, new LibraryError(NEWER).message]);
  // Once the library is one of this form again, and after each time it is
  // deleted and made anew, the new one is read.
  for (const name of ["Once", "Again"]) {
    const library = await freshLibrary();
    const { entry } = await library.add(bytesOf(7), { name, text: "" });
    const { reply } = await ask({ pack: [{ id: entry.id, file: name }] });
    assert.deepEqual([reply.status, reply.records.map((record) => record.name)], [0, [name]]);
  }
});

// A ZIP of `count` dumps of `size` bytes each, the dump `encrypted` (a
// number) flagged as encrypted in the directory.
async function zipOf(count, size, encrypted = -1) {
  const files = Array.from({ length: count }, (_, k) => ({ name: `Dump ${k}.syx`, bytes: new Uint8Array(size).fill(k),
    level: 0 }));
  files.push({ name: "Notes.txt", bytes: new TextEncoder().encode("notes\n".repeat(100)), level: 1 });
  const zip = await zipFiles(files);
  const view = new DataView(zip.buffer);
  for (let at = view.getUint32(zip.length - 6, true), k = 0; view.getUint32(at, true) === 0x02014b50; k++) {
    if (k === encrypted) view.setUint16(at + 8, 1, true);
    at += 46 + view.getUint16(at + 28, true);
  }
  return new Blob([zip]);
}
const namesOf = (reply) => reply.files.map((file) => file.refused ? `${file.name}: ${file.refused}` : file.name);
const GONE = "the ZIP is no longer being read";

test("unzip reads each ZIP under its token, some megabytes a request, until it ends, fails or is closed", async () => {
  const big = await zipOf(3, 5_000_000);
  const small = await zipOf(2, 10, 1);
  const steps = [
    // The first request gives the file; the bytes come in several replies.
    [{ unzip: "big", file: big }, { status: 0, files: ["Dump 0.syx", "Dump 1.syx"], done: false }],
    // Another ZIP read meanwhile, to its end, and then no more.
    [{ unzip: "small", file: small }, { status: 0, files: ["Dump 0.syx", `Dump 1.syx: ${REFUSED.encrypted}`,
      "Notes.txt"], done: true }],
    [{ unzip: "small" }, { status: 1, error: GONE }],
    [{ unzip: "big" }, { status: 0, files: ["Dump 2.syx", "Notes.txt"], done: true }],
    [{ unzip: "big" }, { status: 1, error: GONE }],
    // A ZIP closed halfway is forgotten, and no other with it.
    [{ unzip: "halfway", file: big }, { status: 0, files: ["Dump 0.syx", "Dump 1.syx"], done: false }],
    [{ unzip: "other", file: big }, { status: 0, files: ["Dump 0.syx", "Dump 1.syx"], done: false }],
    [{ close: "halfway" }, { status: 0 }],
    [{ unzip: "halfway" }, { status: 1, error: GONE }],
    [{ unzip: "other" }, { status: 0, files: ["Dump 2.syx", "Notes.txt"], done: true }],
    // A file that is no ZIP fails with the reason, and is then forgotten.
    [{ unzip: "junk", file: new Blob(["not a zip at all, only words"]) }, { status: 1, error: "the file is no ZIP" }],
    [{ unzip: "junk" }, { status: 1, error: GONE }],
  ];
  for (const [request, expected] of steps) {
    const { reply, transfer } = await ask(request);
    const seen = { status: reply.status, ...reply.files && { files: namesOf(reply), done: reply.done },
      ...reply.error && { error: reply.error } };
    assert.deepEqual(seen, expected, JSON.stringify(request));
    assert.deepEqual(Object.keys(reply).filter((key) => !["files", "done", "cut", "read"].includes(key)),
      ["id", "status", ...reply.error ? ["error"] : []]);
    if (reply.files) {
      assertHandedOver(reply.files, "bytes", transfer);
      for (const file of reply.files.filter((f) => f.name.startsWith("Dump"))) {
        assert.ok(file.refused || file.bytes.every((b) => b === Number(file.name[5])), file.name);
      }
    }
  }
});

test("a request of no kind the worker knows is not answered", async () => {
  handle({ data: { id: "unknown", frobnicate: true } });
  // Answered in order: once the next is, the first would have been.
  assert.equal((await ask({ close: "none" })).reply.status, 0);
  assert.deepEqual(replies.filter((reply) => reply.id === "unknown"), []);
});
