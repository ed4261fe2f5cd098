// The library as a folder of files: the names of each entry's files, safe on
// every system and stable from export to export; the list of the entries
// written and read back; the files of a folder or ZIP sorted out by it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { groupFiles } from "../../../../web/src/library/files.js";
import { entryFiles, fileStem, fileStems, MANIFEST, manifestJson, readManifest, sortByManifest }
  from "../../../../web/src/library/layout.js";

test("an entry's file name is safe on every system and has one extension", () => {
  for (const [name, stem] of [
    ["Night Drive", "Night Drive"], ["a:b?", "a_b_"], ["CON", "CON_"], ["lpt1", "lpt1_"], ["LPT1.syx", "LPT1__syx"],
    ["x.syx", "x_syx"], ["x.SYX", "x_SYX"], ["notes.txt", "notes_txt"], ["x.syx.txt", "x.syx_txt"], ["trailing. . ", "trailing"],
    ["x".repeat(300), "x".repeat(100)], ["", "preset"],
  ]) {
    assert.equal(fileStem(name), stem, name);
  }
});

test("each entry's files once, whatever the case, and kept from export to export by the order entries were added", () => {
  const entries = [{ id: 3, name: "bass", added: 30 }, { id: 1, name: "Bass", added: 10 }, { id: 2, name: "BASS", added: 10 },
    { id: 4, name: "CON", added: 40 }, { id: 5, name: "con", added: 50 }, { id: 6, name: "\u212a", added: 60 },
    { id: 7, name: "k", added: 70 }];
  // (The Kelvin sign is a K to every system that normalizes names.)
  assert.deepEqual(fileStems(entries), ["bass (3)", "Bass", "BASS (2)", "CON_", "con_ (2)", "K", "k (2)"]);
  // The list in another order, and an entry added since, change no name of those before.
  const later = [{ id: 8, name: "Bass", added: 5 + 80 }, ...entries].reverse();
  assert.deepEqual(fileStems(later), ["k (2)", "K", "con_ (2)", "CON_", "BASS (2)", "Bass", "bass (3)", "Bass (4)"]);
});

// An entry as the library's worker reads it: summary, bytes, text, versions.
const read = (name, k, extra = {}) => ({
  entry: { id: k, name, tags: ["bass", "live"], added: 1_700_000_000_000 + k, changed: 1_700_000_500_000 + k,
    source: k % 2 ? "preset 3 of the device" : "the editor", ...extra },
  bytes: Uint8Array.of(0xf0, 0x00, 0x20, 0x32, k >> 7, k & 0x7f, 0xf7), text: `NAME ${name}\n`,
  versions: k % 3 ? [] : [{ bytes: Uint8Array.of(0xf0, 1, k & 0x7f, 0xf7), text: `OLD ${k}\n`, saved: 1_600_000_000_000 + k },
    { bytes: Uint8Array.of(0xf0, 2, k & 0x7f, 0xf7), text: "", saved: 1_650_000_000_000 }],
});

// Every file of `entries` as a folder or ZIP holds them, and the list.
function exported(entries) {
  const stems = fileStems(entries.map((one) => one.entry));
  const files = [];
  const records = [];
  for (const [k, one] of entries.entries()) {
    const made = entryFiles(one, stems[k]);
    files.push(...made.files);
    records.push(made.record);
  }
  return [{ name: MANIFEST, bytes: new TextEncoder().encode(manifestJson(records)) }, ...files];
}

test("the list reads as one entry a line, with its kind and form, and dates as a person reads them", () => {
  const [list, ...files] = exported([read("a:b?", 1), read("bass", 3)]);
  const text = new TextDecoder().decode(list.bytes);
  assert.equal(text, `{
  "kind": "dumpline library",
  "version": 1,
  "entries": [
    {"name":"a:b?","dump":"a_b_.syx","text":"a_b_.txt","tags":["bass","live"],"source":"preset 3 of the device","preset":3,"added":"2023-11-14T22:13:20.001Z","changed":"2023-11-14T22:21:40.001Z","versions":[]},
    {"name":"bass","dump":"bass.syx","text":"bass.txt","tags":["bass","live"],"source":"preset 3 of the device","preset":3,"added":"2023-11-14T22:13:20.003Z","changed":"2023-11-14T22:21:40.003Z","versions":[{"dump":"versions/bass/1.syx","text":"versions/bass/1.txt","saved":"2020-09-13T12:26:40.003Z"},{"dump":"versions/bass/2.syx","text":"versions/bass/2.txt","saved":"2022-04-15T05:20:00.000Z"}]}
  ]
}
`);
  assert.deepEqual(files.map((f) => [f.name, f.text]), [["a_b_.syx", false], ["a_b_.txt", true], ["bass.syx", false],
    ["bass.txt", true], ["versions/bass/1.syx", false], ["versions/bass/1.txt", true], ["versions/bass/2.syx", false],
    ["versions/bass/2.txt", true]]);
  assert.equal(new TextDecoder().decode(files[1].bytes), "NAME a:b?\n");
  assert.equal(manifestJson([]), '{\n  "kind": "dumpline library",\n  "version": 1,\n  "entries": [\n  ]\n}\n');
});

// Names that no file name keeps as they are: reserved, case only, ending in
// .syx or .txt, long, beyond ASCII, the same twice.
const HARD = ["a:b?", "bass", "bass", "Bass", "CON", "con", "LPT1", "lpt1.syx", "x.syx", "x", "x.syx.txt", "x.txt",
  "trailing. ", "versions", MANIFEST, "é", "e\u0301", `${"long ".repeat(40)}end`, "Größe", "  ", "a/b\\c", "\u{1f3b9}"];

test("1,023 entries of hard names come back from their files and list exactly, versions and all", () => {
  const entries = Array.from({ length: 1023 }, (_, k) => read(k < HARD.length ? HARD[k] : `Preset ${k % 700}`, k));
  const files = exported(entries);
  // No two files of one name, whatever the case, as on Windows and macOS.
  const names = files.map((f) => f.name.normalize("NFC").toLowerCase());
  assert.equal(new Set(names).size, names.length);
  const sorted = sortByManifest(files.map((f) => ({ name: `backup/${f.name}`, bytes: f.bytes })));
  assert.deepEqual([sorted.loose, sorted.unread, sorted.missing], [[], [], []]);
  assert.equal(sorted.entries.length, 1023);
  for (const [k, got] of sorted.entries.entries()) {
    const { entry, bytes, versions } = entries[k];
    assert.deepEqual({ name: got.name, tags: got.tags, source: got.source, added: got.added, changed: got.changed,
      bytes: got.bytes, versions: got.versions.map((v) => ({ bytes: v.bytes, saved: v.saved })) },
    { name: entry.name, tags: entry.tags, source: entry.source, added: entry.added, changed: entry.changed, bytes,
      versions: versions.map((v) => ({ bytes: v.bytes, saved: v.saved })) }, entry.name);
  }
  // Without its list, the folder still gives one entry for each dump: no text is taken for another's.
  const byNames = groupFiles(files.filter((f) => f.name !== MANIFEST && !f.name.startsWith("versions/")));
  assert.equal(byNames.entries.length, 1023);
  assert.ok(byNames.entries.every((group) => group.dump && group.text));
});

test("a list that cannot be read is said, and its folder's files are taken by their names", () => {
  for (const [text, reason] of [
    ["{", "it is no JSON"], ["[]", "it is no list of a Dumpline library"],
    ['{"kind":"dumpline library","version":2,"entries":[]}', "it is of a later form (2) than this page reads"],
    ['{"kind":"dumpline library","version":"1","entries":[]}', 'it is of a later form ("1") than this page reads'],
    ['{"kind":"dumpline library","version":1,"entries":[{"name":"x"}]}', "its entry 1 names no dump file"],
    ['{"kind":"dumpline library","version":1,"entries":[{"dump":"../x.syx"}]}', "its entry 1 names no dump file"],
    ['{"kind":"dumpline library","version":1,"entries":[{"dump":"/x.syx"}]}', "its entry 1 names no dump file"],
    ['{"kind":"dumpline library","version":1,"entries":[{"dump":"README.md"}]}', "its entry 1 names no dump file"],
    ['{"kind":"dumpline library","version":1,"entries":[{"dump":".syx"}]}', "its entry 1 names no dump file"],
  ]) {
    assert.deepEqual(readManifest(text), { error: reason }, text);
  }
  const dump = { name: "lib/a.syx", bytes: Uint8Array.of(1) };
  const list = { name: `lib/${MANIFEST}`, bytes: Uint8Array.of(0xff, 0xfe) };
  assert.deepEqual(sortByManifest([list, dump]), { entries: [], loose: [dump], missing: [],
    unread: [{ name: `lib/${MANIFEST}`, reason: "it is no UTF-8 text" }] });
});

test("what an entry of the list lacks is given, files it names that are not there are said, files it does not name are loose", () => {
  const text = `\ufeff${JSON.stringify({ kind: "dumpline library", version: 1, entries: [
    { dump: "Pad.syx", tags: ["ok", 3], added: "not a date", versions: [{ dump: "versions/Pad/1.syx", saved: 5 },
      { dump: "versions/Pad/2.syx" }, { text: "no dump" }] },
    { name: "Gone", dump: "Gone.syx", text: "Gone.txt" },
  ] })}`;
  const file = (name) => ({ name, bytes: new TextEncoder().encode(name) });
  const files = [{ name: MANIFEST, bytes: new TextEncoder().encode(text) }, file("Pad.syx"), file("versions/Pad/2.syx"),
    file("Gone.txt"), file("Other.syx"), file("notes.md")];
  const sorted = sortByManifest(files);
  assert.deepEqual(sorted.entries, [{ name: "Pad", dump: "Pad.syx", text: undefined, tags: ["ok"], source: "imported",
    added: undefined, changed: undefined, bytes: files[1].bytes, file: "Pad.syx",
    versions: [{ bytes: files[2].bytes, file: "versions/Pad/2.syx", saved: undefined }] }]);
  assert.deepEqual(sorted.missing, [{ name: "Pad", file: "versions/Pad/1.syx" }, { name: "Gone", file: "Gone.syx" }]);
  assert.deepEqual(sorted.loose.map((f) => f.name), ["Other.syx", "notes.md"]);
});

test("the preset number of a backup's source, dates only where there are some, and names every system may fold alike", () => {
  const record = (source, added) => entryFiles({ entry: { name: "n", source, added, tags: [] }, bytes: Uint8Array.of(1),
    text: "" }, "n").record;
  assert.equal(record("preset 12 of the device").preset, 12);
  for (const source of ["a preset 3 of the device", "preset 3 of the device, late", "preset x of the device"]) {
    assert.equal(record(source).preset, undefined, source);
  }
  assert.deepEqual([record("", undefined).added, record("", NaN).added, record("", 8.64e15 + 1).added], [undefined,
    undefined, undefined]);
  assert.equal(record("", 0).added, "1970-01-01T00:00:00.000Z");
  assert.equal(new TextDecoder().decode(entryFiles({ entry: { name: "n" }, bytes: Uint8Array.of(1), text: "T\n",
    versions: [{ bytes: Uint8Array.of(2), saved: 1 }] }, "n").files[3].bytes), "");
  assert.deepEqual(fileStems([{ id: 1, name: "Stra\u00dfe", added: 1 }, { id: 2, name: "STRASSE", added: 2 }]),
    ["Stra\u00dfe", "STRASSE (2)"]);
});

test("a list read as it was written: a byte-order mark, entries without names or lists without entries", () => {
  const list = (entries) => JSON.stringify({ kind: "dumpline library", version: 1, entries });
  assert.deepEqual(readManifest(`\ufeff${list([])}`), { entries: [] });
  assert.deepEqual(readManifest(JSON.stringify({ kind: "dumpline library", version: 1 })),
    { error: "it is no list of a Dumpline library" });
  assert.deepEqual(readManifest("null"), { error: "it is no list of a Dumpline library" });
  assert.deepEqual(readManifest(JSON.stringify({ kind: "other", version: 1, entries: [] })),
    { error: "it is no list of a Dumpline library" });
  const [entry] = readManifest(list([{ name: "", dump: "a.syx.b.SYX", text: 5, versions: [null, { dump: 3 },
    { dump: "v/1.syx", text: "v/1.txt", saved: "2024-01-01T00:00:00.000Z" }] }])).entries;
  assert.deepEqual(entry, { name: "a.syx.b", dump: "a.syx.b.SYX", text: undefined, tags: [], source: "imported",
    added: undefined, changed: undefined, versions: [{ dump: "v/1.syx", text: "v/1.txt", saved: Date.UTC(2024, 0, 1) }] });
  assert.equal(readManifest(list([{ dump: "x.syx", versions: "none" }])).entries[0].versions.length, 0);
  // A text is the .txt beside its dump, in whatever case; any other is none.
  assert.deepEqual(readManifest(list([{ dump: "Pad.SYX", text: "pad.TXT" }, { dump: "Pad.syx", text: "README.md" },
    { dump: "a/Pad.syx", text: "Pad.txt" }, { dump: "Pad.syx", text: "Pad.syx.txt" }])).entries.map((e) => e.text),
  ["pad.TXT", undefined, undefined, undefined]);
});
