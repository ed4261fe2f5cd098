// The library kept in a folder (folder.js) with a folder in memory that has
// the browser's handles (fake_folder.mjs) and the real store on a stand-in
// IndexedDB: the folder holds what an Export holds, byte for byte; the
// page's changes change those files and no other; changes made in the
// folder (new, changed and removed dumps, lines of the list) come into the
// store; a damaged file is named and left alone; a failure to write leaves
// the old files, and what was not written is written by a later sync.
import { converter, dump, zipWorker } from "./stand_ins.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeFolder } from "./fake_folder.mjs";

const { openLibrary } = await import("../../../../web/src/library/store.js");
const { exportLibrary } = await import("../../../../web/src/library/export.js");
const { unzipFiles } = await import("../../../../web/src/library/zip_io.js");
const { failureWords, keyOf, mirrored, syncFolder, syncSummary } = await import("../../../../web/src/library/folder.js");
const { openKeeper, removeFile, writeFile } = await import("../../../../web/src/library/folder_io.js");
const { MANIFEST } = await import("../../../../web/src/library/layout.js");
const { DATABASE } = await import("../../../../web/src/library/database.js");

let count = 0;
// (The Export's workers read the page's own database: a test that exports uses that one.)
async function library(t, name = `folder-test-${++count}`) {
  const opened = await openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto, name });
  t.after(() => opened.close());
  return opened;
}
const convert = converter();
const textOf = async (bytes) => (await convert.run({ words: ["-t"], input: bytes.slice(), view: "output" })).text;
const add = async (store, bytes, name, options = {}) => (await store.add(bytes, { name, text: await textOf(bytes),
  source: "the editor", added: options.added ?? 1_700_000_000_000 + bytes[7], ...options })).entry;
const decoded = (files) => Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes)
  .toString("latin1")]));
// The user's own files, which no sync may touch.
const USERS = { "README.md": "# My presets\n", ".git/HEAD": "ref: refs/heads/main\n", "notes.txt": "keep me\n",
  "sub/other.syx": "not a dump of the library" };

// A sync of `folder` and `store` from `base`, as the page makes it.
const sync = (store, folder, base = null) => syncFolder({ root: folder.root, store, converter: convert,
  crypto: globalThis.crypto, base });

test("a library written into a folder is what its Export unpacks to, byte for byte, and the user's files stay", async (t) => {
  const store = await library(t, DATABASE);
  const folder = fakeFolder();
  for (const [path, text] of Object.entries(USERS)) folder.write(path, text);
  const bass = await add(store, dump([1]), "Bass", { tags: ["low", "live"], source: "preset 3 of the device" });
  await add(store, dump([2]), "x.syx");
  await add(store, dump([3]), "CON");
  await store.saveVersion(bass.id, dump([1, 1]), await textOf(dump([1, 1])), 1_700_000_500_000);
  const { base, report } = await sync(store, folder);
  assert.equal(report.failure, null);
  assert.deepEqual([report.read, report.changed, report.removed], [[], [], []]);
  // The Export of the same entries, in the order of their files' names, as the folder's list has them.
  const entries = (await store.list()).sort((a, b) => (a.name === "x.syx" ? "x_syx" : a.name)
    .localeCompare(b.name === "x.syx" ? "x_syx" : b.name, "en"));
  const made = await exportLibrary({ entries, workers: [zipWorker()], signal: new AbortController().signal });
  const zipped = Object.fromEntries((await unzipFiles(made.zip)).files
    .map((file) => [file.name, Buffer.from(file.bytes).toString("latin1")]));
  assert.deepEqual(decoded(folder.files()), { ...zipped, ...USERS });
  assert.deepEqual(Object.keys(zipped).sort(), ["Bass.syx", "Bass.txt", "CON_.syx", "CON_.txt", MANIFEST,
    "versions/Bass/1.syx", "versions/Bass/1.txt", "x_syx.syx", "x_syx.txt"]);
  // A second sync with nothing changed writes nothing.
  const again = await sync(store, folder, base);
  assert.equal(again.report.written, 0);
  assert.deepEqual(again.base, base);
});

test("backups, renames, tags, new versions and deletes change the entry's files and the list, and nothing else", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  for (const [path, text] of Object.entries(USERS)) folder.write(path, text);
  const lead = await add(store, dump([1]), "Lead");
  let { base } = await sync(store, folder);
  const list = () => JSON.parse(folder.text(MANIFEST)).entries;

  // A backup adds an entry: its dump and text, and its line.
  await store.add(dump([2]), { name: "Preset 5", text: await textOf(dump([2])), source: "preset 5 of the device" });
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["Preset 5.syx"], dump([2]));
  assert.equal(folder.text("Preset 5.txt"), await textOf(dump([2])));
  assert.deepEqual(list().map((e) => [e.name, e.dump, e.preset]), [["Lead", "Lead.syx", undefined],
    ["Preset 5", "Preset 5.syx", 5]]);

  // A rename moves its files; tags change its line only.
  const before = decoded(folder.files());
  await store.update(lead.id, { name: "Solo", tags: ["hot"] });
  ({ base } = await sync(store, folder, base));
  const after = decoded(folder.files());
  assert.equal(after["Lead.syx"], undefined);
  assert.equal(after["Lead.txt"], undefined);
  assert.equal(after["Solo.syx"], before["Lead.syx"]);
  assert.equal(after["Solo.txt"], before["Lead.txt"]);
  assert.deepEqual(list().find((e) => e.name === "Solo").tags, ["hot"]);
  const preset = (await store.list()).find((e) => e.name === "Preset 5");
  await store.update(preset.id, { tags: ["bass"] });
  const written = await sync(store, folder, base);
  base = written.base;
  assert.equal(written.report.written, 1, "only the list is written for a tag");

  // A new version: the newest dump in place, the one before it under versions/.
  await store.saveVersion(lead.id, dump([1, 9]), await textOf(dump([1, 9])), 1_700_000_900_000);
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["Solo.syx"], dump([1, 9]));
  assert.deepEqual(folder.files()["versions/Solo/1.syx"], dump([1]));
  assert.equal(folder.text("versions/Solo/1.txt"), await textOf(dump([1])));
  assert.deepEqual(list().find((e) => e.name === "Solo").versions.map((v) => v.dump), ["versions/Solo/1.syx"]);

  // A delete takes its files, versions/ folders left empty too; Undo brings them back.
  const taken = await store.remove(lead.id);
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(Object.keys(folder.files()).filter((p) => !(p in USERS)).sort(),
    ["Preset 5.syx", "Preset 5.txt", MANIFEST]);
  await store.restore(taken);
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["versions/Solo/1.syx"], dump([1]));
  for (const [path, text] of Object.entries(USERS)) assert.equal(folder.text(path), text, path);
});

test("dumps added, changed and removed in the folder come into the library; a damaged one is named once and left alone", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  const keep = await add(store, dump([1]), "Keep");
  const drop = await add(store, dump([2]), "Drop");
  let { base } = await sync(store, folder);
  const untouched = folder.text("Keep.txt");

  folder.write("Found.syx", dump([7]));
  folder.write("Keep.syx", dump([1, 5]));
  folder.remove("Drop.syx");
  folder.write("Broken.syx", Uint8Array.from([0xf0, 0x00, 0x20, 0x32, 1, 2]));
  folder.write("Other maker.syx", Uint8Array.from([0xf0, 0x41, 0x10, 0xf7]));
  let report;
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual(report.read, ["Found"]);
  assert.deepEqual(report.changed, ["Keep"]);
  assert.deepEqual(report.removed, ["Drop"]);
  assert.deepEqual(report.leftAlone, [{ name: "Broken.syx", reason: "its last message is cut off" },
    { name: "Other maker.syx", reason: "no dump of this maker" }]);
  const entries = await store.list();
  assert.deepEqual(entries.map((e) => e.name).sort(), ["Found", "Keep"]);
  assert.equal(entries.find((e) => e.id === drop.id), undefined);
  const kept = await store.get(keep.id);
  // A dump changed in the folder is the entry's dump; the folder's history is git's: no version is added.
  assert.deepEqual([kept.bytes, kept.entry.versions], [dump([1, 5]), 0]);
  // The text beside it is the user's to write (with the console tool): left as it was.
  assert.equal(folder.text("Keep.txt"), untouched);
  // The dumps left alone stay, byte for byte, and are said only once.
  assert.deepEqual(folder.files()["Broken.syx"], Uint8Array.from([0xf0, 0x00, 0x20, 0x32, 1, 2]));
  report = (await sync(store, folder, base)).report;
  assert.deepEqual(report.leftAlone, []);
  const list = JSON.parse(folder.text(MANIFEST)).entries;
  assert.deepEqual(list.map((e) => [e.name, e.dump, e.source]), [["Found", "Found.syx", "the folder"],
    ["Keep", "Keep.syx", "the editor"]]);
  // A damaged file mended is read then.
  folder.write("Broken.syx", dump([4]));
  assert.deepEqual((await sync(store, folder, base)).report.read, ["Broken"]);
});

test("another page's lines of the list, brought by git, are taken: names, tags, dates, versions; its deletes remove", async (t) => {
  const here = await library(t);
  const there = await library(t);
  const folder = fakeFolder();
  const mine = await add(here, dump([1]), "Mine", { tags: ["a"] });
  const { base: hereBase } = await sync(here, folder);
  // The other machine's clone: the same files, read into an empty library.
  const clone = fakeFolder();
  for (const [path, bytes] of Object.entries(folder.files())) clone.write(path, bytes);
  let { base: thereBase, report } = await sync(there, clone);
  assert.deepEqual(report.read, ["Mine"]);
  const theirs = (await there.list())[0];
  assert.deepEqual([theirs.name, theirs.tags, theirs.added, theirs.source], ["Mine", ["a"], mine.added, "the editor"]);
  assert.equal(report.written, 0, "a clone read as it is is left as it is");
  // There: a rename of the tags, a new version and a new entry; pulled back here.
  await there.update(theirs.id, { tags: ["a", "b"] });
  await there.saveVersion(theirs.id, dump([1, 2]), await textOf(dump([1, 2])), 1_700_001_000_000);
  await add(there, dump([3]), "Theirs");
  ({ base: thereBase } = await sync(there, clone, thereBase));
  for (const [path, bytes] of Object.entries(clone.files())) folder.write(path, bytes);
  ({ report } = await sync(here, folder, hereBase));
  assert.deepEqual([report.read, report.changed, report.written], [["Theirs"], ["Mine"], 0]);
  const got = await here.get(mine.id);
  assert.deepEqual([got.bytes, got.entry.tags, got.entry.changed], [dump([1, 2]), ["a", "b"], 1_700_001_000_000]);
  assert.deepEqual((await here.versions(mine.id)).map((v) => v.bytes), [dump([1])]);
  assert.deepEqual(keyOf(got.entry), keyOf((await there.list()).find((e) => e.name === "Mine")));
});

test("a change on both sides keeps both: the folder's dump the newest version, the page's the one before", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  const one = await add(store, dump([1]), "One");
  let { base } = await sync(store, folder);
  await store.saveVersion(one.id, dump([1, 1]), await textOf(dump([1, 1])), 1_700_000_100_000);
  folder.write("One.syx", dump([1, 2]));
  const { report } = await sync(store, folder, base);
  assert.deepEqual(report.conflicts, ["One"]);
  assert.deepEqual((await store.get(one.id)).bytes, dump([1, 2]));
  assert.deepEqual((await store.versions(one.id)).map((v) => v.bytes), [dump([1]), dump([1, 1])]);
  assert.deepEqual(folder.files()["One.syx"], dump([1, 2]));
  assert.deepEqual(folder.files()["versions/One/2.syx"], dump([1, 1]));
  assert.match(syncSummary(report, "presets"), /"One" was changed both here and in the folder: the folder's dump/);
});

test("a folder that cannot be written keeps its old files whole; what was not written is written once it can be", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  const one = await add(store, dump([1]), "One");
  let { base } = await sync(store, folder);
  const before = decoded(folder.files());
  for (const [error, at] of [["QuotaExceededError", "close"], ["NoModificationAllowedError", "create"],
    ["NotFoundError", "write"]]) {
    await store.saveVersion(one.id, dump([1, error.length]), await textOf(dump([1, error.length])));
    folder.failing = (operation) => (operation === at ? error : null);
    const { base: after, report } = await sync(store, folder, base);
    assert.equal(report.failure.name, error);
    assert.deepEqual(decoded(folder.files()), before, `${error}: every file as it was`);
    // Said, and the base is not moved on: the change waits in the store.
    assert.match(syncSummary(report, "presets"), /^The folder "presets" (is full|cannot be written|is not there)/);
    assert.deepEqual(after.entries, base.entries);
    base = after;
  }
  folder.failing = () => null;
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["One.syx"], (await store.get(one.id)).bytes);
  assert.equal((await store.versions(one.id)).length, 3);
  assert.deepEqual(Object.keys(folder.files()).filter((p) => p.startsWith("versions/")).length, 6);
  // A write that fails once part of the files are written: the next sync ends it, and takes no file for a new entry.
  await store.update(one.id, { name: "Two" });
  let writes = 0;
  folder.failing = (operation, path) => (operation === "close" && path !== undefined && ++writes > 2 ? "QuotaExceededError" : null);
  assert.equal((await sync(store, folder, base)).report.failure.name, "QuotaExceededError");
  folder.failing = () => null;
  const last = await sync(store, folder, base);
  assert.deepEqual([last.report.read, last.report.duplicates, last.report.failure], [[], [], null]);
  assert.deepEqual(Object.keys(folder.files()).filter((p) => /^(One|Two)\./.test(p)).sort(), ["Two.syx", "Two.txt"]);
  assert.deepEqual(JSON.parse(folder.text(MANIFEST)).entries.map((e) => e.name), ["Two"]);
});

test("a list that cannot be read stops the sync: nothing read, nothing written, and said", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  await add(store, dump([1]), "One");
  const { base } = await sync(store, folder);
  const conflict = "<<<<<<< ours\n{}\n=======\n{}\n>>>>>>> theirs\n";
  folder.write(MANIFEST, conflict);
  folder.write("New.syx", dump([5]));
  await add(store, dump([2]), "Two");
  const { base: after, report } = await sync(store, folder, base);
  assert.equal(report.unreadable, "it is no JSON");
  assert.equal(after, base);
  assert.equal(folder.text(MANIFEST), conflict);
  assert.equal(folder.files()["Two.syx"], undefined);
  assert.match(syncSummary(report, "presets"), /^The folder's list dumpline-library\.json cannot be read \(it is no JSON\)/);
});

test("a folder chosen that holds dumps already: the same bytes are one entry, names of the folder's files kept", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  folder.write("Night Drive.syx", dump([1]));
  folder.write("Night Drive.txt", "my own notes\n");
  folder.write("night drive 2.syx", dump([1]));
  await add(store, dump([1]), "Preset 3");
  await add(store, dump([2]), "night drive");
  const { report } = await sync(store, folder);
  assert.deepEqual(report.read, []);
  assert.deepEqual(report.duplicates, [{ file: "night drive 2.syx", name: "Preset 3" }]);
  const list = JSON.parse(folder.text(MANIFEST)).entries;
  assert.deepEqual(list.map((e) => [e.name, e.dump, e.text]), [["Preset 3", "Night Drive.syx", "Night Drive.txt"],
    ["night drive", "night drive (2).syx", "night drive (2).txt"]]);
  // A text of the user's beside a dump is left as it is.
  assert.equal(folder.text("Night Drive.txt"), "my own notes\n");
});

test("the page's words for a sync, and for a folder that cannot be written", () => {
  const report = { read: ["A", "B", "C", "D"], changed: ["E"], removed: [], conflicts: [], written: 0,
    leftAlone: [{ name: "x.syx", reason: "empty" }], duplicates: [{ file: "y.syx", name: "A" }], refusal: null,
    unreadable: null, failure: null };
  assert.equal(syncSummary(report, "presets"), 'From the folder "presets": 4 new ("A", "B", "C" ...), 1 changed ("E"). ' +
    "Left alone in the folder: x.syx (empty). Already in the library, kept once: y.syx (as \"A\").");
  assert.equal(syncSummary({ ...report, read: [], changed: [], leftAlone: [], duplicates: [] }, "p"), "");
  assert.equal(syncSummary({ ...report, read: [], changed: [], leftAlone: [], duplicates: [],
    refusal: { words: "the browser refused to keep more", notKept: 1 } }, "p"),
  "1 dump of the folder not kept: the browser refused to keep more. Delete entries or free space on the disk: " +
    "they are read again then.");
  assert.equal(failureWords(new DOMException("x", "QuotaExceededError"), "p"), 'The folder "p" is full (its disk has ' +
    "no room left): what was not written there is kept in this browser, and written once the folder can be reached again.");
  assert.match(failureWords(new DOMException("x", "NotAllowedError"), "p"), /^The folder "p" cannot be written \(the browser does not allow it\)/);
  assert.match(failureWords(new Error("odd"), "p"), /^The folder "p" could not be written \(odd\): what/);
});

test("the store mirrored tells each change once it is made, and reads as the store", async (t) => {
  const store = await library(t);
  let told = 0;
  const seen = mirrored(store, () => told++);
  const { entry } = await seen.add(dump([1]), { name: "A", text: "" });
  await seen.update(entry.id, { name: "B" });
  await seen.saveVersion(entry.id, dump([2]), "");
  const taken = await seen.remove(entry.id);
  await seen.restore(taken);
  await seen.replace(entry.id, { bytes: dump([3]), text: "" });
  assert.equal(told, 6);
  assert.deepEqual((await seen.list()).map((e) => e.name), ["B"]);
});

test("files are written whole and removed with the versions/ folders left empty; the keeper keeps records", async () => {
  const folder = fakeFolder();
  folder.write("a.txt", "old");
  folder.failing = (operation) => (operation === "write" ? "QuotaExceededError" : null);
  await assert.rejects(writeFile(folder.root, "a.txt", new TextEncoder().encode("new")), { name: "QuotaExceededError" });
  assert.equal(folder.text("a.txt"), "old");
  folder.failing = () => null;
  await writeFile(folder.root, "versions/a/1.syx", dump([1]));
  await writeFile(folder.root, "versions/b/1.syx", dump([1]));
  await writeFile(folder.root, "sub/x.syx", dump([1]));
  await removeFile(folder.root, "versions/a/1.syx");
  await removeFile(folder.root, "sub/x.syx");
  await removeFile(folder.root, "not/there.syx");
  assert.deepEqual(Object.keys(folder.files()).sort(), ["a.txt", "versions/b/1.syx"]);
  const entries = [];
  for await (const [name] of folder.root.entries()) entries.push(name);
  assert.deepEqual(entries.sort(), ["a.txt", "sub", "versions"]);
  const keeper = await openKeeper(globalThis.indexedDB, "folder-keeper-test");
  await keeper.put("base", { entries: { 1: { path: "a.syx" } } });
  assert.deepEqual(await keeper.get("base"), { entries: { 1: { path: "a.syx" } } });
  await keeper.remove("base");
  assert.equal(await keeper.get("base"), undefined);
});
