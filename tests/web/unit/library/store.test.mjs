import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { openLibrary, sortEntries, wordsOf } from "../../../../web/src/library/store.js";

// fake-indexeddb, from the test packages that npm installs for the browser
// tests (DUMPLINE_TEST_PACKAGES names their folder), or from beside this file.
const packages = process.env.DUMPLINE_TEST_PACKAGES;
const require = createRequire(packages ? path.join(packages, "package.json") : import.meta.url);
const { IDBFactory } = require("fake-indexeddb");

// A library in a database of its own, as a fresh browser profile has it.
let count = 0;
// Each is closed when its test ends, passed or failed. Each reads ahead, as
// the page's does.
async function opened(t, indexedDB, options = {}) {
  const library = await openLibrary({ indexedDB, crypto: globalThis.crypto, name: `test-${count}`, readAhead: true,
    ...options });
  t.after(() => library.close());
  return library;
}

async function freshLibrary(t) {
  const indexedDB = new IDBFactory();
  count++;
  return { library: await opened(t, indexedDB), indexedDB };
}

const dump = (...bytes) => Uint8Array.from([0xf0, ...bytes, 0xf7]);

test("the same bytes are one entry, told as a duplicate, whatever their name", async (t) => {
  const { library } = await freshLibrary(t);
  const first = await library.add(dump(1, 2, 3), { name: "Bass", text: "NAME Bass\n", source: "bass.syx" });
  assert.equal(first.duplicate, false);
  const again = await library.add(dump(1, 2, 3), { name: "Bass copy", text: "NAME Bass\n" });
  assert.equal(again.duplicate, true);
  assert.equal(again.entry.id, first.entry.id);
  assert.equal(again.entry.name, "Bass");
  const other = await library.add(dump(1, 2, 4), { name: "Bass", text: "NAME Bass\n" });
  assert.equal(other.duplicate, false);
  const listed = await library.list();
  assert.deepEqual(listed.map((e) => [e.name, e.size, e.source]), [["Bass", 5, "bass.syx"], ["Bass", 5, ""]]);
  // The bytes come back as they were added.
  assert.deepEqual((await library.get(first.entry.id)).bytes, dump(1, 2, 3));
});

test("the library outlives the page: a second opening finds the entries, bytes and text", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  const { entry } = await library.add(dump(9, 8), { name: "Lead", text: "NAME Lead\nCUTOFF 64\n", tags: ["mono"] });
  library.close();
  const again = await opened(t, indexedDB);
  const got = await again.get(entry.id);
  assert.deepEqual([got.entry.name, got.entry.tags, got.text], ["Lead", ["mono"], "NAME Lead\nCUTOFF 64\n"]);
  assert.deepEqual(got.bytes, dump(9, 8));
});

test("the list read as the library opens is the list then, and not given after a change made before it was asked for", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  await library.add(dump(1), { name: "One" });
  library.close();
  const names = async (lib) => (await lib.list()).map((entry) => entry.name);
  // As it was at the opening.
  const first = await opened(t, indexedDB);
  assert.deepEqual(await names(first), ["One"]);
  // A change of its own, and one of another tab, before the first list.
  const again = await opened(t, indexedDB);
  await again.add(dump(2), { name: "Two" });
  assert.deepEqual(await names(again), ["One", "Two"]);
  let hear;
  const heard = new Promise((resolve) => { hear = resolve; });
  const other = await opened(t, indexedDB, { onChange: () => hear() });
  await again.update((await again.list())[0].id, { name: "First" });
  await heard;
  assert.deepEqual(await names(other), ["First", "Two"]);
  // A change after the first list: read anew.
  await first.add(dump(3), { name: "Three" });
  assert.deepEqual(await names(first), ["First", "Three", "Two"]);
});

test("search finds entries by name, tag and any word of their text", async (t) => {
  const { library } = await freshLibrary(t);
  await library.add(dump(1), { name: "Night Drive", text: "NAME Night Drive\nFILTER resonance 80\n" });
  await library.add(dump(2), { name: "Preset 10", text: "NAME Pad\nCHORUS on\n", tags: ["Warm"] });
  await library.add(dump(3), { name: "Preset 9", text: "NAME Bells\n" });
  const names = async (query) => (await library.search(query)).map((e) => e.name);
  for (const [query, expected] of [
    ["night", ["Night Drive"]],
    ["RESON", ["Night Drive"]],
    ["chorus warm", ["Preset 10"]],
    ["preset", ["Preset 9", "Preset 10"]],
    ["preset bells", ["Preset 9"]],
    ["nowhere", []],
    ["", ["Night Drive", "Preset 9", "Preset 10"]],
  ]) {
    assert.deepEqual(await names(query), expected, query);
  }
});

test("rename and tags are kept; removal takes entry and versions, and restore undoes it", async (t) => {
  const { library } = await freshLibrary(t);
  const { entry } = await library.add(dump(5), { name: "Old", text: "A\n" });
  await library.add(dump(6), { name: "Other", text: "B\n" });
  await library.update(entry.id, { name: "New", tags: ["live", "2024"] });
  await library.saveVersion(entry.id, dump(7), "C\n");
  const listed = await library.list();
  assert.deepEqual(listed.map((e) => [e.name, e.tags]), [["New", ["live", "2024"]], ["Other", []]]);
  const taken = await library.remove(entry.id);
  assert.deepEqual((await library.list()).map((e) => e.name), ["Other"]);
  assert.equal(await library.get(entry.id), null);
  // The removed bytes are no longer a duplicate: they may come in again.
  assert.equal((await library.add(dump(5), { name: "Again" })).duplicate, false);
  await library.remove((await library.search("again"))[0].id);
  await library.restore(taken);
  const back = await library.get(entry.id);
  assert.deepEqual([back.entry.name, back.bytes, back.text], ["New", dump(7), "C\n"]);
  // Found again by the words of its text.
  assert.deepEqual((await library.search("c")).map((e) => e.name), ["New"]);
  assert.deepEqual((await library.versions(entry.id)).map((v) => v.bytes), [dump(5)]);
  assert.equal(await library.remove(12345), null);
});

test("a changed dump is a new version, the old ones kept in order; the same bytes are no new version", async (t) => {
  const { library } = await freshLibrary(t);
  const { entry } = await library.add(dump(1), { name: "Pad", text: "ONE\n", added: 100 });
  await library.saveVersion(entry.id, dump(2), "TWO\n", 200);
  await library.saveVersion(entry.id, dump(2), "TWO\n", 300);
  const latest = await library.saveVersion(entry.id, dump(3), "THREE\n", 400);
  assert.equal(latest.versions, 2);
  assert.equal(latest.changed, 400);
  const versions = await library.versions(entry.id);
  assert.deepEqual(versions.map((v) => [v.bytes, v.saved]), [[dump(1), 100], [dump(2), 200]]);
  const now = await library.get(entry.id);
  assert.deepEqual([now.bytes, now.text, now.entry.words], [dump(3), "THREE\n", "three"]);
  // Searching finds the newest text only.
  assert.deepEqual(await library.search("two"), []);
});

// A library as the first version of the page kept it: the words of each
// entry's text in its record, no store of words beside.
async function firstVersionLibrary(indexedDB, name, records) {
  const request = indexedDB.open(name, 1);
  request.onupgradeneeded = () => {
    const db = request.result;
    db.createObjectStore("entries", { keyPath: "id", autoIncrement: true }).createIndex("hash", "hash");
    db.createObjectStore("contents", { keyPath: "hash" });
    db.createObjectStore("versions", { keyPath: "key", autoIncrement: true }).createIndex("entry", "entry");
    for (const { entry, content } of records) {
      request.transaction.objectStore("entries").add(entry);
      request.transaction.objectStore("contents").put(content);
    }
  };
  const db = await new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  db.close();
}

test("a library of the first version is kept whole: its entries list without their words, and search finds them", async (t) => {
  const indexedDB = new IDBFactory();
  const name = `test-${++count}`;
  const entry = (id, entryName, hash, words) => ({ id, name: entryName, added: id, changed: id, source: "", tags: [],
    hash, size: 3, words, versions: 0 });
  await firstVersionLibrary(indexedDB, name, [
    { entry: entry(1, "Lead", "aa", "name lead cutoff 64"), content: { hash: "aa", bytes: dump(1), text: "NAME Lead\nCUTOFF 64\n" } },
    { entry: entry(2, "Pad", "bb", "name pad chorus on"), content: { hash: "bb", bytes: dump(2), text: "NAME Pad\nCHORUS on\n" } },
  ]);
  const library = await opened(t, indexedDB, { name });
  const listed = await library.list();
  assert.deepEqual(listed.map((e) => [e.id, e.name, e.size, "words" in e]), [[1, "Lead", 3, false], [2, "Pad", 3, false]]);
  assert.deepEqual((await library.search("cutoff")).map((e) => e.name), ["Lead"]);
  assert.deepEqual((await library.search("chorus pad")).map((e) => e.name), ["Pad"]);
  const got = await library.get(2);
  assert.deepEqual([got.entry.words, got.bytes, got.text], ["name pad chorus on", dump(2), "NAME Pad\nCHORUS on\n"]);
  // The word index that its first search made is kept, so later openings need not make it again.
  const raw = await new Promise((resolve, reject) => {
    const request = indexedDB.open(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  t.after(() => raw.close());
  const kept = () => new Promise((resolve) => {
    const request = raw.transaction("lists").objectStore("lists").get("words");
    request.onsuccess = () => resolve(request.result);
  });
  for (let tries = 0; tries < 100 && !(await kept()); tries++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal((await kept())?.generation, 1);
});

test("many added at once are as many added one at a time: the same bytes, among them or before, one entry", async (t) => {
  const { library } = await freshLibrary(t);
  await library.add(dump(1), { name: "Before", text: "OLD\n" });
  const results = await library.addMany([
    { bytes: dump(2), name: "Two", text: "NAME Two\nREVERB 40\n", source: "imported" },
    { bytes: dump(1), name: "One again", text: "OLD\n" },
    { bytes: dump(2), name: "Two again", text: "NAME Two\n" },
    { bytes: dump(3), name: "Three", text: "THREE\n", tags: ["x"] },
  ]);
  assert.deepEqual(results.map((r) => [r.entry.name, r.duplicate]),
    [["Two", false], ["Before", true], ["Two", true], ["Three", false]]);
  assert.deepEqual((await library.list()).map((e) => [e.name, e.source, e.tags]),
    [["Before", "", []], ["Three", "", ["x"]], ["Two", "imported", []]]);
  assert.deepEqual((await library.search("reverb")).map((e) => e.name), ["Two"]);
  assert.deepEqual((await library.get(results[0].entry.id)).bytes, dump(2));
  // One that fails fails them all: none of the others is kept.
  await assert.rejects(library.addMany([{ bytes: dump(5), name: "Five", text: "FIVE\n" },
    { bytes: dump(6), name: "Six", text: 6 }]));
  assert.deepEqual((await library.list()).map((e) => e.name), ["Before", "Three", "Two"]);
  assert.equal((await library.add(dump(5), { name: "Five" })).duplicate, false);
});

test("many entries read at once are as one at a time reads them", async (t) => {
  const { library } = await freshLibrary(t);
  const ids = [];
  for (const k of [1, 2, 3]) ids.push((await library.add(dump(k), { name: `P${k}`, text: `T${k}\n` })).entry.id);
  await library.remove(ids[1]);
  const many = await library.getMany([ids[2], ids[1], ids[0]]);
  assert.equal(many[1], null);
  for (const [k, id] of [[0, ids[2]], [2, ids[0]]]) {
    const one = await library.get(id);
    assert.deepEqual([many[k].entry.name, many[k].bytes, many[k].text], [one.entry.name, one.bytes, one.text]);
  }
});

test("the list and a search after any run of changes are the entries as they are", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  // The entries' own records, read past the library's list.
  const raw = await new Promise((resolve, reject) => {
    const request = indexedDB.open(`test-${count}`);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  t.after(() => raw.close());
  const stored = () => new Promise((resolve) => {
    const request = raw.transaction("entries").objectStore("entries").getAll();
    request.onsuccess = () => resolve(sortEntries(request.result, "name"));
  });
  // What a search for `term` must find: the entries whose name, a tag, or a
  // word of their text as it is now holds it.
  const found = async (term) => {
    const texts = await new Promise((resolve) => {
      const request = raw.transaction("contents").objectStore("contents").getAll();
      request.onsuccess = () => resolve(new Map(request.result.map((content) => [content.hash, content.text])));
    });
    return (await stored()).filter((entry) => [entry.name.toLowerCase(), ...entry.tags,
      ...wordsOf(texts.get(entry.hash)).split(" ")].some((word) => word.includes(term))).map((entry) => entry.id);
  };
  const idsOf = (entries) => entries.map((entry) => entry.id);
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor(seed / 65536) % n;
  };
  // Another tab's library on the same database makes some of the changes.
  const second = await opened(t, indexedDB, { name: `test-${count}` });
  const undo = [];
  for (let step = 0; step < 120; step++) {
    const ids = (await library.list()).map((entry) => entry.id);
    const id = ids[random(Math.max(1, ids.length))];
    const what = ids.length ? random(6) : 0;
    const actor = random(3) === 0 ? second : library;
    // A small pool of dumps: some added again, as duplicates.
    if (what === 0) await actor.add(dump(random(12)), { name: `P${step}`, text: `T${step}\n` });
    if (what === 1) {
      await actor.addMany([0, 1, 2].map((k) => ({ bytes: dump(random(12), k), name: `M${step}.${k}`,
        text: `A${step} x${k}\n` })));
    }
    if (what === 2) await actor.update(id, { name: `R${step}`, tags: [`t${step}`] });
    if (what === 3) await actor.saveVersion(id, dump(random(12), 9), `V${step}\n`);
    if (what === 4) undo.push(await actor.remove(id));
    if (what === 5 && undo.length) await actor.restore(undo.pop());
    assert.deepEqual(await library.list(), await stored(), `step ${step}, change ${what}`);
    const term = `${"tvax"[random(4)]}${random(step + 1)}`;
    // Both find what is there now, whichever made the change, heard of it or not.
    for (const [who, searcher] of [["this", library], ["the other", second]]) {
      assert.deepEqual(idsOf(await searcher.search(term)), await found(term), `step ${step}, change ${what}, "${term}", ${who}`);
    }
  }
  // The word index as kept, read by a library opened anew, finds the same.
  const again = await opened(t, indexedDB, { name: `test-${count}` });
  for (const term of ["t1", "v", "a3", "x2", "p"]) assert.deepEqual(idsOf(await again.search(term)), await found(term), term);
});

test("a search and an index asked for while a change of its own waits its turn are read after it", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  await library.add(dump(0), { name: "Zero", text: "ZERO\n" });
  await library.search("zero");
  // Another connection holds the database, so that both changes below are
  // made and wait, one behind the other, until it lets go.
  const raw = await new Promise((resolve, reject) => {
    const request = indexedDB.open(`test-${count}`);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  t.after(() => raw.close());
  let holding = true;
  const hold = raw.transaction("lists", "readwrite");
  const spin = () => {
    if (holding) hold.objectStore("lists").get("none").onsuccess = spin;
  };
  spin();
  const one = library.add(dump(1), { name: "One", text: "ALPHA\n" });
  const many = library.addMany(Array.from({ length: 30 }, (_, k) => ({ bytes: dump(2, k), name: `B${k}`,
    text: `BRAVO${k}\n` })));
  await new Promise((resolve) => setTimeout(resolve, 200));
  holding = false;
  // The first change is in; the second has not committed yet. What is
  // asked now is read after it.
  await one;
  const [list, index, found] = await Promise.all([library.list(), library.wordIndex(), library.search("bravo")]);
  assert.equal(list.length, 32);
  assert.deepEqual(list.filter((entry) => !index.has(entry.hash)).map((entry) => entry.name), []);
  assert.equal(found.length, 30);
  await many;
});

test("another library object on the same database hears of each change", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  let heard = 0;
  let hear;
  const other = await opened(t, indexedDB, { onChange: () => { heard++; hear(); } });
  const next = () => new Promise((resolve) => { hear = resolve; });
  // Its word index, read before the change, is not the one it searches after.
  assert.deepEqual(await other.search("cutoff"), []);
  let change = next();
  const { entry } = await library.add(dump(4), { name: "Keys", text: "CUTOFF 10\n" });
  await change;
  assert.deepEqual((await other.list()).map((e) => e.name), ["Keys"]);
  assert.deepEqual((await other.search("cutoff")).map((e) => e.name), ["Keys"]);
  change = next();
  await library.update(entry.id, { name: "Keys 2" });
  await change;
  assert.equal(heard, 2);
  // A duplicate changes nothing and is not told.
  await library.add(dump(4), { name: "Keys" });
  change = next();
  await library.remove(entry.id);
  await change;
  assert.equal(heard, 3);
});

test("words and sorting", () => {
  assert.equal(wordsOf("NAME Night-Drive\nNAME night 2\u00e9t\u00e9\n"), "name night drive 2été");
  const entries = [{ id: 1, name: "Preset 10", added: 3 }, { id: 2, name: "preset 9", added: 1 },
    { id: 3, name: "Bass", added: 3 }];
  assert.deepEqual(sortEntries(entries, "name").map((e) => e.id), [3, 2, 1]);
  assert.deepEqual(sortEntries(entries, "date").map((e) => e.id), [3, 1, 2]);
});
