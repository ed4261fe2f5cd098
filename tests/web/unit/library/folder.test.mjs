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
const { failedSync, failureWords, keyOf, mirrored, syncFolder, syncSummary } =
  await import("../../../../web/src/library/folder.js");
const { openKeeper, removeFile, writeFile } = await import("../../../../web/src/library/folder_io.js");
const { MANIFEST } = await import("../../../../web/src/library/layout.js");
const { DATABASE } = await import("../../../../web/src/library/database.js");
const { FULL, LibraryError } = await import("../../../../web/src/library/storage.js");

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
  "sub/other.syx": "not a dump of the library", "old.syx.txt": "a text of mine" };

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
  assert.deepEqual([report.read, report.changed, report.removed, report.written], [[], [], [], 9]);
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
  assert.deepEqual(Object.keys(base.seen), ["Preset 5.syx"]);
  await store.restore(taken);
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["versions/Solo/1.syx"], dump([1]));
  // A name changed in its case only keeps its files' names, which Windows and macOS take for the same.
  await store.update(lead.id, { name: "solo" });
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(Object.keys(folder.files()).filter((p) => /solo/i.test(p)).sort(), ["Solo.syx", "Solo.txt",
    "versions/Solo/1.syx", "versions/Solo/1.txt"]);
  assert.deepEqual(list().map((e) => [e.name, e.dump]), [["Preset 5", "Preset 5.syx"], ["solo", "Solo.syx"]]);
  // Renamed to a name whose files another entry had: those stay the other's.
  await store.update(lead.id, { name: "Preset 5" });
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(list().map((e) => [e.name, e.dump]), [["Preset 5", "Preset 5 (2).syx"], ["Preset 5", "Preset 5.syx"]]);
  assert.deepEqual(folder.files()["Preset 5 (2).syx"], dump([1, 9]));
  for (const [path, text] of Object.entries(USERS)) assert.equal(folder.text(path), text, path);
});

test("dumps added, changed and removed in the folder come into the library; a damaged one is named once and left alone", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  const keep = await add(store, dump([0]), "Keep");
  await store.saveVersion(keep.id, dump([1]), await textOf(dump([1])), 1_700_000_300_000);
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
  // A dump changed in the folder is the entry's dump; the folder's history is git's: no version is added,
  // those it had stay, and its line says when its file changed.
  assert.deepEqual([kept.bytes, kept.entry.versions], [dump([1, 5]), 1]);
  assert.deepEqual((await store.versions(keep.id)).map((v) => v.bytes), [dump([0])]);
  assert.equal(JSON.parse(folder.text(MANIFEST)).entries.find((e) => e.name === "Keep").changed,
    new Date(kept.entry.changed).toISOString());
  assert.ok(kept.entry.changed > 1_800_000_000_000);
  // The text beside it is the user's to write (with the console tool): left as it was.
  assert.equal(folder.text("Keep.txt"), untouched);
  // The dumps left alone stay, byte for byte, and are said only once.
  assert.deepEqual(folder.files()["Broken.syx"], Uint8Array.from([0xf0, 0x00, 0x20, 0x32, 1, 2]));
  report = (await sync(store, folder, base)).report;
  assert.deepEqual(report.leftAlone, []);
  const list = JSON.parse(folder.text(MANIFEST)).entries;
  assert.deepEqual(list.map((e) => [e.name, e.dump, e.source, e.tags]), [["Found", "Found.syx", "the folder", []],
    ["Keep", "Keep.syx", "the editor", []]]);
  assert.deepEqual(Object.keys(base.seen).sort(), ["Broken.syx", "Found.syx", "Keep.syx", "Other maker.syx"]);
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
  // Deleted there (its files and its line go), then here: each is removed on the other side.
  const hereBase2 = (await sync(here, folder, hereBase)).base;
  const gone = (await there.list()).find((e) => e.name === "Theirs");
  await there.remove(gone.id);
  ({ base: thereBase } = await sync(there, clone, thereBase));
  folder.remove("Theirs.syx");
  folder.remove("Theirs.txt");
  folder.write(MANIFEST, clone.text(MANIFEST));
  let last;
  ({ base: last, report } = await sync(here, folder, hereBase2));
  assert.deepEqual(report.removed, ["Theirs"]);
  await here.remove(mine.id);
  ({ report } = await sync(here, folder, last));
  assert.deepEqual(Object.keys(folder.files()), [MANIFEST]);
  assert.deepEqual(JSON.parse(folder.text(MANIFEST)).entries, []);
});

test("a line of the list that names a file of the user's as an entry's text makes it no file of the entry's", async (t) => {
  // A list edited by hand, or merged: the entry's text and its version's text are files of the user's.
  const store = await library(t);
  const folder = fakeFolder();
  for (const [path, text] of Object.entries(USERS)) folder.write(path, text);
  folder.write("Pad.syx", dump([5]));
  folder.write("versions/Pad/1.syx", dump([5, 1]));
  folder.write(MANIFEST, JSON.stringify({ kind: "dumpline library", version: 1, entries: [{ name: "Pad", dump: "Pad.syx",
    text: "README.md", versions: [{ dump: "versions/Pad/1.syx", text: "notes.txt" }] }] }));
  let { base, report } = await sync(store, folder);
  assert.deepEqual(report.read, ["Pad"]);
  // Renamed, then deleted: its files move and go, the user's stay as they were.
  const [pad] = await store.list();
  await store.update(pad.id, { name: "Keys" });
  ({ base } = await sync(store, folder, base));
  await store.remove(pad.id);
  ({ report } = await sync(store, folder, base));
  assert.equal(report.failure, null);
  assert.deepEqual(decoded(folder.files()), { ...USERS, [MANIFEST]: folder.text(MANIFEST) });
});

test("the page's change wins over a change of the folder's line, and a change over a deletion, on either side", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  const one = await add(store, dump([1]), "One");
  const two = await add(store, dump([2]), "Two");
  const three = await add(store, dump([3]), "Three");
  let { base } = await sync(store, folder);
  const lines = JSON.parse(folder.text(MANIFEST));
  lines.entries.find((e) => e.name === "One").tags = ["theirs"];
  folder.write(MANIFEST, JSON.stringify(lines));
  await store.update(one.id, { name: "Uno", tags: ["mine"] });
  // Deleted here, changed there: the folder's dump comes back as an entry. Changed here, removed there: written again.
  await store.remove(two.id);
  folder.write("Two.syx", dump([2, 2]));
  await store.update(three.id, { tags: ["kept"] });
  folder.remove("Three.syx");
  let report;
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual([report.read, report.changed, report.removed, report.conflicts], [["Two"], [], [], []]);
  const list = JSON.parse(folder.text(MANIFEST)).entries;
  assert.deepEqual(list.map((e) => [e.name, e.tags]), [["Three", ["kept"]], ["Two", []], ["Uno", ["mine"]]]);
  assert.deepEqual(folder.files()["Three.syx"], dump([3]));
  assert.deepEqual((await store.list()).map((e) => e.name), ["Three", "Two", "Uno"]);
  // Removed on both sides: nothing to do, and the base forgets it.
  const gone = (await store.list()).find((e) => e.name === "Three");
  await store.remove(gone.id);
  folder.remove("Three.syx");
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual(report.removed, []);
  assert.equal(base.entries[gone.id], undefined);
  // A dump that the folder damaged is said once; the entry keeps its bytes.
  folder.write("Two.syx", Uint8Array.from([0xf0, 0x00, 0x20, 0x32]));
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual(report.leftAlone, [{ name: "Two.syx", reason: "its last message is cut off" }]);
  assert.deepEqual((await store.get((await store.list()).find((e) => e.name === "Two").id)).bytes, dump([2, 2]));
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual([report.leftAlone, report.written], [[], 0]);
});

test("many dumps are read in the order of their names and listed so, and a sync with nothing changed reads none again", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  const names = Array.from({ length: 130 }, (_, k) => `P ${String(k).padStart(3, "0")}`);
  for (const name of [...names].reverse()) folder.write(`${name}.syx`, dump([Math.floor(names.indexOf(name) / 100), names.indexOf(name) % 100]));
  folder.write("Dark.syx set.syx", dump([9, 9, 9]));
  let { base, report } = await sync(store, folder);
  assert.deepEqual(report.read, ["Dark.syx set", ...names]);
  assert.deepEqual(JSON.parse(folder.text(MANIFEST)).entries.map((e) => e.dump),
    ["Dark.syx set.syx", ...names.map((name) => `${name}.syx`)]);
  folder.reads.length = 0;
  ({ base, report } = await sync(store, folder, base));
  const dumpsRead = () => folder.reads.filter((path) => path.endsWith(".syx"));
  assert.deepEqual([dumpsRead(), report.written], [[], 0]);
  // A change that keeps the size is seen by the file's date.
  folder.write("P 005.syx", dump([0, 6]));
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual([report.changed, dumpsRead()], [["P 005"], ["P 005.syx"]]);
  // A copy of an entry's dump is said once, and left alone.
  folder.write("copy.syx", dump([0, 7]));
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual(report.duplicates, [{ file: "copy.syx", name: "P 007" }]);
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual(report.duplicates, []);
  // A text of the user's keeps its name too: an entry of that name takes another, and its deletion leaves the text.
  folder.write("notes.txt", "mine\n");
  const notes = await add(store, dump([6, 6]), "notes");
  ({ base } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["notes (2).syx"], dump([6, 6]));
  await store.remove(notes.id);
  ({ base } = await sync(store, folder, base));
  assert.deepEqual([folder.text("notes.txt"), folder.files()["notes (2).syx"]], ["mine\n", undefined]);
  // A dump of the user's that is no entry keeps its name: an entry of that name takes another.
  folder.write("Lead.syx", Uint8Array.from([0xf0, 0x41, 0xf7]));
  await add(store, dump([5, 5]), "Lead");
  ({ base, report } = await sync(store, folder, base));
  assert.deepEqual(folder.files()["Lead.syx"], Uint8Array.from([0xf0, 0x41, 0xf7]));
  assert.deepEqual(folder.files()["Lead (2).syx"], dump([5, 5]));
});

test("a list's versions that are missing or damaged are named; a list with a byte-order mark is read", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  folder.write("A.syx", dump([1]));
  folder.write("versions/A/2.syx", Uint8Array.from([0xf0, 0x00, 0x20, 0x32]));
  folder.write(MANIFEST, `\ufeff{"kind":"dumpline library","version":1,"entries":[{"name":"Alpha","dump":"A.syx",` +
    '"tags":["x"],"versions":[{"dump":"versions/A/1.syx"},{"dump":"versions/A/2.syx"}]}]}');
  const { report } = await sync(store, folder);
  assert.deepEqual(report.read, ["Alpha"]);
  assert.deepEqual(report.leftAlone, [{ name: "versions/A/1.syx", reason: "not there" },
    { name: "versions/A/2.syx", reason: "its last message is cut off" }]);
  assert.deepEqual((await store.list()).map((e) => [e.name, e.tags, e.versions]), [["Alpha", ["x"], 0]]);
});

test("dumps of the folder that the browser refuses to keep are said, and read again by a later sync", async (t) => {
  const store = await library(t);
  const folder = fakeFolder();
  for (let k = 0; k < 25; k++) folder.write(`d${String(k).padStart(2, "0")}.syx`, dump([k]));
  let refusing = true;
  const full = { ...store, addMany: (items) => (refusing && items.length < 20 ? Promise.reject(new LibraryError(FULL))
    : store.addMany(items)) };
  let { base, report } = await syncFolder({ root: folder.root, store: full, converter: convert, crypto: globalThis.crypto,
    base: null });
  assert.equal(report.read.length, 20);
  assert.deepEqual(report.refusal, { words: new LibraryError(FULL).message, notKept: 5 });
  assert.match(syncSummary(report, "p"), /5 dumps of the folder not kept: the browser refused to keep more/);
  refusing = false;
  ({ base, report } = await syncFolder({ root: folder.root, store: full, converter: convert, crypto: globalThis.crypto,
    base }));
  assert.deepEqual([report.read.length, report.refusal], [5, null]);
  // Any other error stops the sync.
  const broken = { ...store, addMany: () => Promise.reject(new Error("odd")) };
  folder.write("e.syx", dump([99]));
  await assert.rejects(syncFolder({ root: folder.root, store: broken, converter: convert, crypto: globalThis.crypto,
    base }), /odd/);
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
  assert.deepEqual(JSON.parse(folder.text(MANIFEST)).entries.map((e) => [e.name, e.dump]), [["Two", "Two.syx"]]);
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
    leftAlone: [{ name: "x.syx", reason: "empty" }, { name: "z.syx", reason: "no dump of this maker" }],
    duplicates: [{ file: "y.syx", name: "A" }, { file: "w.syx", name: "B" }], refusal: null, unreadable: null,
    failure: null };
  assert.equal(syncSummary(report, "presets"), 'From the folder "presets": 4 new ("A", "B", "C" ...), 1 changed ("E"). ' +
    "Left alone in the folder: x.syx (empty), z.syx (no dump of this maker). Already in the library, kept once: " +
    'y.syx (as "A"), w.syx (as "B").');
  assert.equal(syncSummary({ ...failedSync(null), read: ["A"], changed: ["B"] }, "p"),
    'From the folder "p": 1 new ("A"), 1 changed ("B").');
  assert.equal(syncSummary({ ...failedSync(null), changed: ["B"] }, "p"), 'From the folder "p": 1 changed ("B").');
  assert.equal(syncSummary({ ...report, read: [], changed: [], leftAlone: [], duplicates: [] }, "p"), "");
  assert.equal(syncSummary({ ...report, read: ["A"], changed: [], removed: ["B", "C", "D"], leftAlone: [],
    duplicates: [], conflicts: ["E"] }, "p"), 'From the folder "p": 1 new ("A"), 3 removed ("B", "C", "D"). "E" was ' +
    "changed both here and in the folder: the folder's dump is its newest version, and this page's is kept as the " +
    "version before it.");
  assert.equal(syncSummary({ ...report, unreadable: "it is no JSON" }, "p"), "The folder's list dumpline-library.json " +
    "cannot be read (it is no JSON): nothing is read from the folder or written there until it can, and changes are " +
    "kept in this browser meanwhile. Mend the file, or finish the merge in git.");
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
