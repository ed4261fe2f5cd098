import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { digestOf, openLibrary, sortEntries, wordsOf } from "../../../../web/src/library/store.js";
import { committed, DATABASE } from "../../../../web/src/library/database.js";
import { CLOSED, FULL, kindOf, NEWER, NONE } from "../../../../web/src/library/storage.js";
import { refuseCommits, refuseEvery, storage } from "./refusing_storage.mjs";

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
  assert.equal(latest.words, "three");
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
  await library.update(entry.id, { tags: ["keys"] });
  await change;
  assert.equal(heard, 2);
  // Tags alone leave the name as it was.
  assert.deepEqual((await other.list()).map((e) => [e.name, e.tags]), [["Keys", ["keys"]]]);
  // A duplicate changes nothing and is not told; nor is a version of the same bytes.
  await library.add(dump(4), { name: "Keys" });
  await library.saveVersion(entry.id, dump(4), "CUTOFF 10\n");
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(heard, 2);
  const soon = (heardOf) => Promise.race([heardOf, new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error("not heard")), 2000);
  })]);
  for (const make of [() => library.saveVersion(entry.id, dump(5), "CUTOFF 20\n"),
    // One of them a duplicate (of the version just saved), one new.
    () => library.addMany([{ bytes: dump(5), name: "Again" }, { bytes: dump(6), name: "New" }]),
    () => library.remove(entry.id)]) {
    change = next();
    await make();
    await soon(change);
  }
  assert.equal(heard, 5);
});

test("words and sorting", () => {
  assert.equal(wordsOf("NAME Night-Drive\nNAME night 2\u00e9t\u00e9\n"), "name night drive 2été");
  const entries = [{ id: 1, name: "Preset 10", added: 3 }, { id: 2, name: "preset 9", added: 1 },
    { id: 3, name: "Bass", added: 3 }];
  assert.deepEqual(sortEntries(entries, "name").map((e) => e.id), [3, 2, 1]);
  assert.deepEqual(sortEntries(entries, "date").map((e) => e.id), [3, 1, 2]);
});

// A raw connection to the library `name` of `indexedDB`, past the store, closed when the test ends.
async function rawOf(t, indexedDB, name) {
  const raw = await new Promise((resolve, reject) => {
    const request = indexedDB.open(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  // It gives way, as the page does, to a test that changes the form.
  raw.onversionchange = () => raw.close();
  t.after(() => raw.close());
  return raw;
}

// Every record of every store of `raw`, with its key: what a refused change must leave as it was.
const STORES = ["entries", "contents", "versions", "words", "lists"];
const snapshot = (raw) => new Promise((resolve, reject) => {
  const tx = raw.transaction(STORES);
  const all = {};
  for (const name of STORES) {
    const store = tx.objectStore(name);
    const keys = store.getAllKeys();
    const values = store.getAll();
    values.onsuccess = () => { all[name] = keys.result.map((key, k) => [key, values.result[k]]); };
  }
  tx.oncomplete = () => resolve(all);
  tx.onerror = () => reject(tx.error);
});

// A library with two entries, one with a version, the other removed and
// taken back ready, each change of the store ready to be tried on it.
async function fullLibrary(t) {
  const { library, indexedDB } = await freshLibrary(t);
  const raw = await rawOf(t, indexedDB, `test-${count}`);
  const { entry: first } = await library.add(dump(1), { name: "One", text: "ALPHA\n", tags: ["a"] });
  await library.saveVersion(first.id, dump(2), "BRAVO\n");
  const { entry: second } = await library.add(dump(3), { name: "Three", text: "CHARLIE\n" });
  const taken = await library.remove(second.id);
  const changes = {
    add: () => library.add(dump(4), { name: "Four", text: "DELTA\n" }),
    addMany: () => library.addMany([{ bytes: dump(5), name: "Five", text: "ECHO\n" },
      { bytes: dump(6), name: "Six", text: "FOXTROT\n", versions: [{ bytes: dump(7), text: "GOLF\n", saved: 1 }] }]),
    update: () => library.update(first.id, { name: "First", tags: ["b"] }),
    saveVersion: () => library.saveVersion(first.id, dump(8), "HOTEL\n"),
    restore: () => library.restore(taken),
  };
  return { library, indexedDB, raw, first, changes };
}

test("a change the browser refuses, at its request or at its commit, keeps nothing of it and says so", async (t) => {
  t.after(() => { storage.refusal = null; });
  for (const [how, refuse] of [["at the request", refuseEvery], ["at the commit", refuseCommits]]) {
    const { library, raw, changes } = await fullLibrary(t);
    for (const [name, change] of Object.entries(changes)) {
      const before = await snapshot(raw);
      const list = await library.list();
      storage.refusal = refuse;
      const error = await change().then(() => null, (thrown) => thrown);
      storage.refusal = null;
      assert.equal(kindOf(error), FULL, `${name}, ${how}: ${error}`);
      assert.equal(error.message, "the browser refused to keep more (its storage for this page is full)");
      assert.equal(error.cause.name, "QuotaExceededError");
      assert.deepEqual(await snapshot(raw), before, `${name}, ${how}`);
      assert.deepEqual(await library.list(), list, `${name}, ${how}`);
      // With room again, the same change is made.
      await change();
    }
    assert.deepEqual((await library.list()).map((entry) => [entry.name, entry.versions]),
      [["First", 2], ["Five", 0], ["Four", 0], ["Six", 1], ["Three", 0]]);
    assert.deepEqual((await library.search("hotel")).map((entry) => entry.name), ["First"]);
  }
});

test("a change that fails in its midst keeps nothing of it: a text that is no text, an entry gone", async (t) => {
  const { library, raw, first } = await fullLibrary(t);
  const before = await snapshot(raw);
  await assert.rejects(library.saveVersion(first.id, dump(9), 9), TypeError);
  await assert.rejects(library.update(12345, { name: "None" }), /the entry is no longer in the library/);
  await assert.rejects(library.saveVersion(12345, dump(9), "X\n"), /the entry is no longer in the library/);
  // A version whose text is no text, after an item that would be kept.
  await assert.rejects(library.addMany([{ bytes: dump(10), name: "Ten" },
    { bytes: dump(11), name: "Eleven", versions: [{ bytes: dump(12), text: 12 }] }]), TypeError);
  // A tag that cannot be kept fails the entry's record after its bytes were put, and after an item put whole.
  await assert.rejects(library.addMany([{ bytes: dump(13), name: "Thirteen" },
    { bytes: dump(14), name: "Fourteen", tags: [() => "no"] }]), (error) => error.name === "DataCloneError");
  assert.deepEqual(await snapshot(raw), before);
});

test("right after a refusal, the change that Firefox fails without trying it is tried once more", async (t) => {
  t.after(() => { storage.refusal = null; });
  const { library, raw, changes } = await fullLibrary(t);
  // The first change is refused; Firefox then fails the next one on the
  // connection as an InvalidStateError, and lets the one after it through.
  const answers = ["QuotaExceededError", "InvalidStateError"];
  // One answer for each change, at its first put.
  storage.refusal = { atPut: (tx) => {
    if (!("answer" in tx)) tx.answer = answers.shift() ?? null;
    return tx.answer;
  } };
  await assert.rejects(changes.add(), (error) => kindOf(error) === FULL);
  // The refusal itself is not tried again.
  assert.deepEqual(answers, ["InvalidStateError"]);
  const before = await snapshot(raw);
  assert.equal((await changes.add()).duplicate, false);
  assert.deepEqual(answers, []);
  assert.notDeepEqual(await snapshot(raw), before);
  // Refused twice in a row, it is said as the refusal it is.
  answers.push("QuotaExceededError", "InvalidStateError", "InvalidStateError");
  await assert.rejects(changes.update(), (error) => kindOf(error) === FULL);
  await assert.rejects(changes.update(), (error) => kindOf(error) === FULL && error.cause.name === "InvalidStateError");
  assert.equal(answers.length, 0);
  // An InvalidStateError that follows no refusal is no refusal: tried once, and thrown as it is.
  const { library: other } = await freshLibrary(t);
  // (Nor does another error before it make it one.)
  await assert.rejects(other.update(12345, { name: "None" }), /the entry is no longer in the library/);
  answers.push("InvalidStateError", "InvalidStateError");
  await assert.rejects(other.add(dump(1), { name: "One" }), (error) => error.name === "InvalidStateError" && !kindOf(error));
  assert.equal(answers.length, 1);
  storage.refusal = null;
  assert.deepEqual(await library.list().then((list) => list.length), 2);
});

test("where the storage is full, a remove is made by deletes alone, and the list and search stay right", async (t) => {
  t.after(() => { storage.refusal = null; });
  for (const refuse of [refuseEvery, refuseCommits]) {
    const { library, indexedDB, raw, first } = await fullLibrary(t);
    const { entry: other } = await library.add(dump(20), { name: "Other", text: "OSCAR\n" });
    storage.refusal = refuse;
    const taken = await library.remove(first.id);
    assert.deepEqual([taken.entry.name, taken.versions.length], ["One", 1]);
    assert.deepEqual((await library.list()).map((entry) => entry.name), ["Other"]);
    assert.deepEqual(await library.search("bravo"), []);
    assert.deepEqual((await library.search("oscar")).map((entry) => entry.name), ["Other"]);
    const kept = await snapshot(raw);
    assert.deepEqual(kept.versions, []);
    assert.deepEqual(kept.contents.map(([hash]) => hash), [other.hash]);
    assert.equal(kept.lists.some(([key]) => key === "entries"), false);
    // Another library object, and one opened anew, see the same.
    const again = await opened(t, indexedDB, { name: `test-${count}` });
    assert.deepEqual((await again.list()).map((entry) => entry.name), ["Other"]);
    assert.deepEqual((await again.search("bravo")).map((entry) => entry.name), []);
    // With room again, the next change keeps the record of all entries anew, and undo brings it back.
    storage.refusal = null;
    await library.restore(taken);
    assert.deepEqual((await snapshot(raw)).lists.find(([key]) => key === "entries")[1].map((entry) => entry.name),
      ["Other", "One"]);
    assert.deepEqual((await again.search("bravo")).map((entry) => entry.name), ["One"]);
    assert.deepEqual((await library.versions(first.id)).map((version) => version.bytes), [dump(1)]);
  }
});

test("removing an entry keeps the bytes that another entry's version holds, and drops those no one holds", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  // A holds X among its versions; B holds X as its dump (X is no entry's dump any more, so it may come in again).
  const { entry: a } = await library.add(dump(1), { name: "A", text: "XRAY\n" });
  await library.saveVersion(a.id, dump(2), "YANKEE\n");
  const { entry: b, duplicate } = await library.add(dump(1), { name: "B", text: "XRAY\n" });
  assert.equal(duplicate, false);
  await library.remove(b.id);
  assert.deepEqual((await library.versions(a.id)).map((version) => version.bytes), [dump(1)]);
  // And the other way: A goes, B (added again) keeps X.
  const { entry: c } = await library.add(dump(1), { name: "C", text: "XRAY\n" });
  await library.remove(a.id);
  const got = await library.get(c.id);
  assert.deepEqual([got.bytes, got.text, got.entry.words], [dump(1), "XRAY\n", "xray"]);
  assert.deepEqual((await library.search("xray")).map((entry) => entry.name), ["C"]);
  // A remove with room to spare keeps the record of all entries anew, the one a reload reads.
  const raw = await rawOf(t, indexedDB, `test-${count}`);
  assert.deepEqual((await snapshot(raw)).lists.find(([key]) => key === "entries")[1].map((e) => e.name), ["C"]);
  // What no entry or version holds any more is gone with it: Y, A's dump, may come in as new.
  assert.equal((await library.add(dump(2), { name: "Y" })).duplicate, false);
  await library.remove(c.id);
  assert.deepEqual(await library.getMany([c.id]), [null]);
});

test("items added with their dates, tags, source and earlier versions are kept exactly; without them as before", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  const { entry: held } = await library.add(dump(9), { name: "Held", text: "HELD TEXT\n" });
  const results = await library.addMany([
    { bytes: dump(1), name: "a:b?", text: "NEW ONE\n", source: "preset 3 of the device", tags: ["bass", "live"],
      added: 1000, changed: 3000, versions: [{ bytes: dump(2), text: "OLD TWO\n", saved: 1500 },
        { bytes: dump(9), text: "", saved: 2000 }] },
    { bytes: dump(3), name: "Plain", text: "PLAIN\n" },
    // Its bytes are an entry's already: that entry, with nothing of this item taken.
    { bytes: dump(9), name: "Again", added: 5, versions: [{ bytes: dump(4), text: "LOST\n", saved: 6 }] },
  ]);
  assert.deepEqual(results.map(({ entry, duplicate }) => [entry.name, duplicate]),
    [["a:b?", false], ["Plain", false], ["Held", true]]);
  const [one, plain] = results.map((result) => result.entry);
  const { entry } = await library.get(one.id);
  assert.deepEqual([entry.name, entry.source, entry.tags, entry.added, entry.changed, entry.versions, entry.size],
    ["a:b?", "preset 3 of the device", ["bass", "live"], 1000, 3000, 2, 3]);
  assert.deepEqual((await library.versions(one.id)).map((version) => [version.bytes, version.saved, version.size]),
    [[dump(2), 1500, 3], [dump(9), 2000, 3]]);
  // A version's bytes that another entry holds leave that entry's text as it was.
  assert.equal((await library.get(held.id)).text, "HELD TEXT\n");
  assert.deepEqual((await library.versions(held.id)), []);
  const now = Date.now();
  const got = (await library.get(plain.id)).entry;
  assert.ok(got.added <= now && got.added > now - 60_000 && got.changed === got.added, `${got.added} ${got.changed}`);
  assert.deepEqual([got.source, got.tags, got.versions], ["", [], 0]);
  // The newest text is searched, not a version's; the list shows the entries as kept.
  assert.deepEqual((await library.search("new")).map((found) => found.name), ["a:b?"]);
  assert.deepEqual(await library.search("old"), []);
  const listed = (await library.list("date")).map((found) => [found.name, found.added, found.versions]);
  assert.deepEqual(listed.at(-1), ["a:b?", 1000, 2]);
  // Removed and restored, the versions come back, and a library opened anew has them too.
  await library.restore(await library.remove(one.id));
  const again = await opened(t, indexedDB, { name: `test-${count}` });
  assert.deepEqual((await again.versions(one.id)).map((version) => version.bytes), [dump(2), dump(9)]);
  // A version saved without a date takes the entry's; an item or version without a text has none.
  const [dated] = await library.addMany([{ bytes: dump(30), name: "Dated", added: 77, versions: [{ bytes: dump(31) }] }]);
  assert.deepEqual((await library.versions(dated.entry.id)).map((version) => [version.saved, version.bytes]),
    [[77, dump(31)]]);
  const raw = await rawOf(t, indexedDB, `test-${count}`);
  const kept = await snapshot(raw);
  for (const hash of [dated.entry.hash, (await library.versions(dated.entry.id))[0].hash]) {
    assert.deepEqual([kept.contents.find(([key]) => key === hash)[1].text, kept.words.find(([key]) => key === hash)[1].words],
      ["", ""], hash);
  }
});

test("a dump handed over as a part of a larger buffer is kept as its own bytes, not the whole buffer", async (t) => {
  const { library } = await freshLibrary(t);
  const buffer = new Uint8Array(1000).fill(0x10);
  const part = (at) => buffer.subarray(at, at + 3).fill(0xf0, 0, 1).fill(at, 1, 2).fill(0xf7, 2, 3);
  const { entry } = await library.add(part(0), { name: "Part" });
  await library.saveVersion(entry.id, part(10), "");
  const [withVersion] = await library.addMany([{ bytes: part(20), name: "Other", versions: [{ bytes: part(30) }] }]);
  const kept = [(await library.get(entry.id)).bytes, ...(await library.versions(entry.id)).map((v) => v.bytes),
    (await library.get(withVersion.entry.id)).bytes, ...(await library.versions(withVersion.entry.id)).map((v) => v.bytes)];
  assert.deepEqual(kept.map((bytes) => bytes[1]), [10, 0, 20, 30]);
  for (const bytes of kept) assert.deepEqual([bytes.length, bytes.buffer.byteLength], [3, 3]);
});

// A library as a page of the form `form` (1 to 3) kept it, holding the
// entries Lead (with an earlier version) and Pad: form 1 kept each entry's
// words in its record; form 2 in a store of words by hash; form 3 added the
// record of all entries' summaries.
async function olderLibrary(indexedDB, name, form) {
  const lead = { id: 1, name: "Lead", added: 10, changed: 20, source: "lead.syx", tags: ["mono"], hash: "aa", size: 3,
    versions: 1 };
  const pad = { id: 2, name: "Pad", added: 30, changed: 30, source: "", tags: [], hash: "bb", size: 3, versions: 0 };
  const words = { aa: "name lead cutoff 64", bb: "name pad chorus on", cc: "name lead cutoff 1" };
  const request = indexedDB.open(name, form);
  request.onupgradeneeded = () => {
    const db = request.result;
    const store = (storeName) => request.transaction.objectStore(storeName);
    db.createObjectStore("entries", { keyPath: "id", autoIncrement: true }).createIndex("hash", "hash");
    db.createObjectStore("contents", { keyPath: "hash" });
    db.createObjectStore("versions", { keyPath: "key", autoIncrement: true }).createIndex("entry", "entry");
    if (form >= 2) db.createObjectStore("words", { keyPath: "hash" });
    if (form >= 3) db.createObjectStore("lists").put([lead, pad], "entries");
    for (const entry of [lead, pad]) store("entries").add(form === 1 ? { ...entry, words: words[entry.hash] } : entry);
    for (const [hash, bytes, text] of [["aa", dump(1), "NAME Lead\nCUTOFF 64\n"], ["bb", dump(2), "NAME Pad\nCHORUS on\n"],
      ["cc", dump(3), "NAME Lead\nCUTOFF 1\n"]]) {
      store("contents").put({ hash, bytes, text });
      if (form >= 2) store("words").put({ hash, words: words[hash] });
    }
    store("versions").add({ entry: 1, hash: "cc", size: 3, saved: 15 });
  };
  const db = await new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  db.close();
}

test("a library of each earlier form opens, brought up to date, with its entries, versions and words whole", async (t) => {
  for (const form of [1, 2, 3]) {
    const indexedDB = new IDBFactory();
    const name = `test-${++count}`;
    await olderLibrary(indexedDB, name, form);
    const library = await opened(t, indexedDB, { name });
    // Brought up to date, it holds the record of all entries, so a reload reads one record.
    const upgraded = await rawOf(t, indexedDB, name);
    assert.deepEqual((await snapshot(upgraded)).lists.find(([key]) => key === "entries")?.[1].map((e) => e.name),
      ["Lead", "Pad"], `form ${form}`);
    upgraded.close();
    const listed = await library.list();
    assert.deepEqual(listed.map((e) => [e.id, e.name, e.tags, e.versions, "words" in e]),
      [[1, "Lead", ["mono"], 1, false], [2, "Pad", [], 0, false]], `form ${form}`);
    assert.deepEqual((await library.search("cutoff")).map((e) => e.name), ["Lead"], `form ${form}`);
    assert.deepEqual((await library.search("chorus pad")).map((e) => e.name), ["Pad"], `form ${form}`);
    const got = await library.get(1);
    assert.deepEqual([got.entry.words, got.bytes, got.text], ["name lead cutoff 64", dump(1), "NAME Lead\nCUTOFF 64\n"],
      `form ${form}`);
    assert.deepEqual((await library.versions(1)).map((v) => [v.bytes, v.saved]), [[dump(3), 15]], `form ${form}`);
    // Changed, it stays whole: the list and the search after a change are right.
    await library.saveVersion(2, dump(4), "NAME Pad\nREVERB 9\n");
    await library.remove(1);
    assert.deepEqual((await library.list()).map((e) => [e.name, e.versions]), [["Pad", 1]], `form ${form}`);
    assert.deepEqual((await library.search("reverb")).map((e) => e.name), ["Pad"], `form ${form}`);
    const raw = await rawOf(t, indexedDB, name);
    assert.deepEqual([raw.version, [...raw.objectStoreNames]], [4, STORES.slice().sort()], `form ${form}`);
    assert.deepEqual((await snapshot(raw)).contents.map(([hash]) => hash).sort(), [(await library.get(2)).entry.hash, "bb"]
      .sort(), `form ${form}`);
  }
});

test("an older tab that holds the library open blocks its opening until it lets go; then it opens by itself", async (t) => {
  const indexedDB = new IDBFactory();
  const name = `test-${++count}`;
  await olderLibrary(indexedDB, name, 3);
  // The older page's connection, which does not give way.
  const older = await new Promise((resolve) => {
    const request = indexedDB.open(name, 3);
    request.onsuccess = () => resolve(request.result);
  });
  let blocked = 0;
  let settled = false;
  const opening = openLibrary({ indexedDB, crypto: globalThis.crypto, name, onBlocked: () => { blocked++; } });
  opening.then(() => { settled = true; }, () => { settled = true; });
  for (let tries = 0; tries < 100 && blocked === 0; tries++) await new Promise((resolve) => setTimeout(resolve, 5));
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepEqual([blocked, settled], [1, false]);
  older.close();
  const library = await opening;
  t.after(() => library.close());
  assert.deepEqual((await library.list()).map((e) => e.name), ["Lead", "Pad"]);
});

test("a newer page that changes the library's form closes it here: every change and read then says so", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  const name = `test-${count}`;
  const { entry } = await library.add(dump(1), { name: "One", text: "ONE\n" });
  const taken = await library.remove((await library.add(dump(2), { name: "Two" })).entry.id);
  const told = [];
  const other = await opened(t, indexedDB, { name, onClosed: (kind) => told.push(kind) });
  await other.list();
  // The newer page's opening waits for nothing: both connections give way.
  const newer = await new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 5);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error("blocked"));
  });
  t.after(() => newer.close());
  assert.deepEqual(told, ["newer"]);
  const uses = {
    add: () => other.add(dump(3), { name: "Three" }),
    addMany: () => other.addMany([{ bytes: dump(3), name: "Three" }]),
    get: () => other.get(entry.id),
    getMany: () => other.getMany([entry.id]),
    list: () => other.list(),
    wordIndex: () => other.wordIndex(),
    search: () => other.search("one"),
    update: () => other.update(entry.id, { name: "Uno" }),
    saveVersion: () => other.saveVersion(entry.id, dump(4), "FOUR\n"),
    versions: () => other.versions(entry.id),
    remove: () => other.remove(entry.id),
    restore: () => other.restore(taken),
  };
  for (const [use, call] of Object.entries(uses)) {
    await assert.rejects(call(), (error) => kindOf(error) === NEWER, use);
  }
  // A page of this form opened after it finds the library newer than it knows.
  await assert.rejects(openLibrary({ indexedDB, crypto: globalThis.crypto, name }), (error) => kindOf(error) === NEWER);
});

test("a library deleted under the page is said to be closed; none at all where the browser keeps no database", async (t) => {
  const { indexedDB } = await freshLibrary(t);
  const told = [];
  const other = await opened(t, indexedDB, { onClosed: (kind) => told.push(kind) });
  await new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(`test-${count}`);
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
  });
  assert.deepEqual(told, [CLOSED]);
  await assert.rejects(other.list(), (error) => kindOf(error) === CLOSED);
  // The browser closes a connection by itself (its data cleared): said once, however often it tells.
  const connections = [];
  const open = indexedDB.open.bind(indexedDB);
  indexedDB.open = (...args) => {
    const request = open(...args);
    connections.push(request);
    return request;
  };
  const closedToo = [];
  const third = await opened(t, indexedDB, { onClosed: (kind) => closedToo.push(kind) });
  connections[0].result.onclose();
  connections[0].result.onclose();
  assert.deepEqual(closedToo, [CLOSED]);
  await assert.rejects(third.add(dump(1), { name: "One" }), (error) => kindOf(error) === CLOSED);
  await assert.rejects(openLibrary({ indexedDB: undefined, crypto: globalThis.crypto }), (error) => kindOf(error) === NONE);
});

test("any run of changes, some refused by a full storage, keeps what a model says: entries, bytes, versions, words", async (t) => {
  t.after(() => { storage.refusal = null; });
  const { library, indexedDB } = await freshLibrary(t);
  const name = `test-${count}`;
  const second = await opened(t, indexedDB, { name });
  const raw = await rawOf(t, indexedDB, name);
  let seed = 11;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor(seed / 65536) % n;
  };
  // What the library must hold: by id, { name, tags, bytes, text, versions (their bytes, oldest first) }.
  const model = new Map();
  const undo = [];
  const key = (bytes) => Array.from(bytes).join(",");
  // A dump's text, as the converter makes it: the same bytes, the same text.
  const textOf = (bytes) => `NAME b${Array.from(bytes).join("")}\nKNOB w${bytes[1]}\n`;
  const holds = (bytes) => [...model.values()].some((entry) => key(entry.bytes) === key(bytes));
  let refused = 0;
  let kept = 0;
  for (let step = 0; step < 150; step++) {
    const ids = [...model.keys()];
    const id = ids[random(Math.max(1, ids.length))];
    const what = ids.length ? random(6) : 0;
    const actor = random(2) ? second : library;
    // The storage this step: room enough, refusing the Nth put of the step
    // (as Firefox does), or refusing at the commit whatever goes past the
    // bytes left (as Chromium does).
    const how = random(3);
    let puts = 1 + random(8);
    let room = 20 + random(400);
    storage.refusal = [null, { atPut: () => (--puts === 0 ? "QuotaExceededError" : null) },
      { atCommit: (tx) => {
        if ((tx.written ?? 0) > room) return "QuotaExceededError";
        room -= tx.written ?? 0;
        return null;
      } }][how];
    const before = await snapshot(raw);
    const saved = dump(random(10), 9);
    let change;
    if (what === 0) {
      const bytes = dump(random(10));
      change = actor.add(bytes, { name: `P${step}`, text: textOf(bytes), tags: [`g${random(3)}`] })
        .then((result) => [[{ bytes, name: `P${step}` }, result]]);
    } else if (what === 1) {
      const items = [0, 1, 2].map((k) => {
        const bytes = dump(random(10), k);
        const version = dump(random(10), 7);
        return { bytes, name: `M${step}.${k}`, text: textOf(bytes), tags: [`m${k}`],
          versions: random(2) ? [{ bytes: version, text: textOf(version), saved: step }] : [] };
      });
      change = actor.addMany(items).then((results) => results.map((result, k) => [items[k], result]));
    } else if (what === 2) {
      change = actor.update(id, { name: `R${step}`, tags: [`t${step}`] });
    } else if (what === 3) {
      change = actor.saveVersion(id, saved, textOf(saved));
    } else if (what === 4) {
      change = actor.remove(id);
    } else {
      change = undo.length ? actor.restore(undo.at(-1)) : Promise.resolve(null);
    }
    const outcome = await change.then((value) => ({ value }), (error) => ({ error }));
    storage.refusal = null;
    if (outcome.error) {
      assert.equal(kindOf(outcome.error), FULL, `step ${step}: ${outcome.error.stack}`);
      assert.deepEqual(await snapshot(raw), before, `step ${step}, change ${what}: a refused change left something`);
      refused++;
    } else {
      kept++;
      const entry = model.get(id);
      if (what <= 1) {
        const seen = new Set();
        for (const [item, result] of outcome.value) {
          const duplicate = holds(item.bytes) || seen.has(key(item.bytes));
          assert.equal(result.duplicate, duplicate, `step ${step}: ${item.name}`);
          seen.add(key(item.bytes));
          if (!duplicate) {
            model.set(result.entry.id, { name: item.name, tags: result.entry.tags, bytes: item.bytes,
              text: textOf(item.bytes), versions: (item.versions ?? []).map((v) => v.bytes) });
          }
        }
      }
      if (what === 2) Object.assign(entry, { name: `R${step}`, tags: [`t${step}`] });
      if (what === 3 && key(saved) !== key(entry.bytes)) {
        entry.versions.push(entry.bytes);
        Object.assign(entry, { bytes: saved, text: textOf(saved) });
      }
      if (what === 3) assert.equal(outcome.value.versions, entry.versions.length, `step ${step}`);
      if (what === 4) {
        undo.push(outcome.value);
        model.delete(id);
      }
      if (what === 5 && outcome.value) {
        const taken = undo.pop();
        const content = (hash) => taken.contents.find((c) => c.hash === hash);
        model.set(taken.entry.id, { name: taken.entry.name, tags: taken.entry.tags, bytes: content(taken.entry.hash).bytes,
          text: content(taken.entry.hash).text, versions: taken.versions.map((v) => content(v.hash).bytes) });
      }
    }
    // Both library objects, whichever made the change, list what the model holds, with its bytes and versions.
    const expected = sortEntries([...model.entries()].map(([entryId, entry]) => ({ id: entryId, name: entry.name })), "name");
    for (const [who, reader] of [["this", library], ["the other", second]]) {
      const listed = await reader.list();
      assert.deepEqual(listed.map((entry) => [entry.id, entry.name, entry.tags, entry.versions]),
        expected.map(({ id: entryId }) => [entryId, model.get(entryId).name, model.get(entryId).tags,
          model.get(entryId).versions.length]), `step ${step}, change ${what}, ${who}`);
    }
    for (const [entryId, entry] of model) {
      const got = await second.get(entryId);
      assert.deepEqual([got.bytes, got.text], [entry.bytes, entry.text], `step ${step}: entry ${entryId}`);
      assert.deepEqual((await library.versions(entryId)).map((v) => v.bytes), entry.versions, `step ${step}: ${entryId}`);
    }
    // Every content is held by an entry or a version, and has its words; nothing else is kept.
    const stored = await snapshot(raw);
    const held = new Set([...stored.entries.map(([, entry]) => entry.hash), ...stored.versions.map(([, v]) => v.hash)]);
    assert.deepEqual(stored.contents.map(([hash]) => hash).sort(), [...held].sort(), `step ${step}: contents`);
    assert.deepEqual(stored.words.map(([hash]) => hash).sort(), [...held].sort(), `step ${step}: words`);
    // A search finds by name, tag and the words of the newest text, as the model has them.
    const term = ["p", "m", "r", "t", "g", "w", "b"][random(7)] + String(random(step + 2)).slice(0, 1 + random(3));
    const found = sortEntries([...model.entries()].filter(([, entry]) => [entry.name.toLowerCase(), ...entry.tags,
      ...wordsOf(entry.text).split(" ")].some((word) => word.includes(term))).map(([entryId, entry]) =>
      ({ id: entryId, name: entry.name })), "name").map((entry) => entry.id);
    for (const [who, searcher] of [["this", library], ["the other", second]]) {
      assert.deepEqual((await searcher.search(term)).map((entry) => entry.id), found, `step ${step}, "${term}", ${who}`);
    }
  }
  // Both outcomes were met often.
  assert.ok(refused > 20 && kept > 20, `${refused} refused, ${kept} kept`);
});

test("the library's names and forms that other tabs and versions rely on: its database, its channel, its hashes, its order", async (t) => {
  assert.equal(DATABASE, "dumpline-library");
  const { library } = await freshLibrary(t);
  // Another tab (of any version) hears of a change on the channel named after the database.
  const channel = new BroadcastChannel(`dumpline-library:test-${count}`);
  t.after(() => channel.close());
  const heard = new Promise((resolve) => { channel.onmessage = (event) => resolve(event.data); });
  const { entry } = await library.add(Uint8Array.from([0x61, 0x62, 0x63]), { name: "Same" });
  assert.equal(await heard, "changed");
  // The bytes' SHA-256 in hex (the key of their content).
  assert.equal(await digestOf(globalThis.crypto, Uint8Array.from([0x61, 0x62, 0x63])),
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  assert.equal(entry.hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Entries of the same name are in the order they came.
  const { entry: later } = await library.add(dump(1), { name: "same", added: 0 });
  const { entry: earliest } = await library.add(dump(2), { name: "SAME", added: 5 });
  assert.deepEqual(sortEntries([earliest, later, entry], "name").map((e) => e.id), [entry.id, later.id, earliest.id]);
  assert.deepEqual((await library.list()).map((e) => e.id), [entry.id, later.id, earliest.id]);
  assert.deepEqual((await library.search("same")).map((e) => e.id), [entry.id, later.id, earliest.id]);
  assert.deepEqual((await library.search("same", "date")).map((e) => e.id), [entry.id, earliest.id, later.id]);
});

test("the list is read from its one record, and from the entries where that record was lost", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  const raw = await rawOf(t, indexedDB, `test-${count}`);
  await library.add(dump(1), { name: "One" });
  await library.add(dump(2), { name: "Two" });
  const change = (write) => new Promise((resolve, reject) => {
    const tx = raw.transaction("lists", "readwrite");
    write(tx.objectStore("lists"));
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  // The record as kept is what a library opened anew lists, read ahead or not.
  const [one] = await library.list();
  await change((lists) => lists.put([{ ...one, name: "From the record" }], "entries"));
  for (const readAhead of [true, false]) {
    const again = await opened(t, indexedDB, { name: `test-${count}`, readAhead });
    assert.deepEqual((await again.list()).map((e) => e.name), ["From the record"], `read ahead: ${readAhead}`);
  }
  await change((lists) => lists.delete("entries"));
  const again = await opened(t, indexedDB, { name: `test-${count}` });
  assert.deepEqual((await again.list()).map((e) => e.name), ["One", "Two"]);
  // The next change keeps the record anew.
  await again.update(one.id, { name: "Uno" });
  assert.deepEqual((await snapshot(raw)).lists.find(([key]) => key === "entries")[1].map((e) => e.name), ["Two", "Uno"]);
});

test("the word index is kept in its records: a library opened anew searches by them, one that holds it by its generation", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  const name = `test-${count}`;
  const raw = await rawOf(t, indexedDB, name);
  const texts = ["ALPHA\n", "BRAVO\n", "CHARLIE\n", "DELTA\n", "ECHO\n", "FOXTROT\n"];
  for (const [k, text] of texts.entries()) await library.add(dump(k), { name: `P${k}`, text });
  const change = (write) => new Promise((resolve, reject) => {
    const tx = raw.transaction(["lists", "words"], "readwrite");
    write(tx);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  // Without the store of words, a library opened anew finds every text by the index's records alone.
  await change((tx) => tx.objectStore("words").clear());
  const fresh = await opened(t, indexedDB, { name });
  for (const [k, text] of texts.entries()) {
    assert.deepEqual((await fresh.search(text.trim().toLowerCase())).map((e) => e.name), [`P${k}`], text);
  }
  const kept = await snapshot(raw);
  const keys = kept.lists.map(([key]) => key);
  assert.ok(keys.includes("words") && keys.includes("words vocabulary"), keys.join());
  assert.ok(keys.filter((key) => /^words \d+$/.test(key)).length >= 3, keys.join());
  // Its shards emptied, the generation kept: the objects that hold the index of that generation read none of it.
  await change((tx) => {
    for (const key of keys.filter((key) => /^words \d+$/.test(key))) tx.objectStore("lists").delete(key);
  });
  for (const holder of [library, fresh]) assert.deepEqual((await holder.search("echo")).map((e) => e.name), ["P4"]);
  // The index lost whole, and the words with it: a search finds by name alone, and says nothing else.
  await change((tx) => tx.objectStore("lists").delete("words"));
  const last = await opened(t, indexedDB, { name });
  assert.deepEqual((await last.search("p3")).map((e) => e.name), ["P3"]);
  assert.deepEqual(await last.search("delta"), []);
});

test("a transaction given up ends its commit's promise with a reason", async (t) => {
  const { indexedDB } = await freshLibrary(t);
  const raw = await rawOf(t, indexedDB, `test-${count}`);
  const tx = raw.transaction("lists", "readwrite");
  const end = committed(tx);
  tx.abort();
  await assert.rejects(end, /^Error: the library's change was cancelled$/);
});

test("entries of a library's list are their own whatever bytes they share, and come once however often imported", async (t) => {
  const { library } = await freshLibrary(t);
  await library.add(dump(7), { name: "Bass", text: "" });
  const listed = [
    { bytes: dump(7), name: "Bass", added: 10, listed: true },
    { bytes: dump(7), name: "Bass copy", added: 10, listed: true },
    { bytes: dump(7), name: "Bass copy", added: 20, listed: true },
  ];
  assert.deepEqual((await library.addMany(listed)).map((r) => r.duplicate), [false, false, false]);
  assert.deepEqual((await library.addMany(listed)).map((r) => r.duplicate), [true, true, true]);
  const kept = (await library.list()).filter((e) => e.added === 10 || e.added === 20);
  assert.deepEqual(kept.map((e) => `${e.name} ${e.added}`).sort(), ["Bass 10", "Bass copy 10", "Bass copy 20"]);
  assert.equal((await library.list()).length, 4);
  // Not of a list, the same bytes are one entry, as always.
  assert.equal((await library.add(dump(7), { name: "Other", text: "" })).duplicate, true);
});

test("two lines of a list alike in bytes, name and date are two entries, in one batch or across an import's batches", async (t) => {
  // An entry given another's bytes by a new version, then its name, both added in one import.
  const twin = { bytes: dump(3), name: "Bass", added: 10, listed: true };
  const { library } = await freshLibrary(t);
  assert.deepEqual((await library.addMany([twin, twin])).map((r) => r.duplicate), [false, false]);
  assert.equal((await library.list()).length, 2);
  // The same list again, in batches of one sharing the import's claims: nothing more.
  const again = new Set();
  for (const item of [twin, twin]) assert.equal((await library.addMany([item], { claimed: again }))[0].duplicate, true);
  assert.equal((await library.list()).length, 2);
  // A library holding one of them gets the other, in batches of one too.
  const { library: half } = await freshLibrary(t);
  await half.addMany([twin]);
  const claimed = new Set();
  assert.deepEqual([(await half.addMany([twin], { claimed }))[0].duplicate, (await half.addMany([twin], { claimed }))[0]
    .duplicate], [true, false]);
  assert.equal((await half.list()).length, 2);
  // Another name or another date is another entry, in an import of its own too.
  assert.deepEqual([(await half.addMany([{ ...twin, name: "Twin 2" }]))[0].duplicate,
    (await half.addMany([{ ...twin, added: 11 }]))[0].duplicate], [false, false]);
});

test("an entry replaced keeps its id and takes all that is given: bytes, text, names, dates and versions", async (t) => {
  const { library, indexedDB } = await freshLibrary(t);
  const { entry } = await library.add(dump(1), { name: "One", text: "FIRST TEXT\n", tags: ["a"], source: "the editor",
    added: 100 });
  await library.saveVersion(entry.id, dump(2), "SECOND\n", 200);
  const { entry: other } = await library.add(dump(7), { name: "Other", text: "OTHER\n" });
  const replaced = await library.replace(entry.id, { bytes: dump(5), text: "FIFTH TEXT\n", name: "Five", tags: ["b"],
    changed: 500, versions: [{ bytes: dump(4), text: "FOURTH\n", saved: 400 }] });
  assert.equal(replaced.id, entry.id);
  const got = await library.get(entry.id);
  assert.deepEqual([got.bytes, got.text, got.entry.name, got.entry.tags, got.entry.source, got.entry.added,
    got.entry.changed, got.entry.versions, got.entry.size], [dump(5), "FIFTH TEXT\n", "Five", ["b"], "the editor", 100, 500,
    1, 3]);
  assert.deepEqual((await library.versions(entry.id)).map((v) => [v.bytes, v.text, v.saved]), [[dump(4), "FOURTH\n", 400]]);
  // The list and a search follow; the old texts find it no more, and their contents are gone.
  assert.deepEqual((await library.list()).map((e) => [e.id, e.name]), [[entry.id, "Five"], [other.id, "Other"]]);
  assert.deepEqual((await library.search("fifth")).map((e) => e.name), ["Five"]);
  assert.deepEqual(await library.search("first"), []);
  const kept = await snapshot(await rawOf(t, indexedDB, `test-${count}`));
  assert.deepEqual(kept.contents.map(([, content]) => content.text).sort(), ["FIFTH TEXT\n", "FOURTH\n", "OTHER\n"]);
  // What is not given stays; an entry that is gone is no entry to replace.
  const plain = await library.replace(entry.id, { bytes: dump(6), text: "" });
  assert.deepEqual([plain.name, plain.tags, plain.versions], ["Five", ["b"], 0]);
  assert.ok(plain.changed > 500);
  await library.remove(other.id);
  assert.equal(await library.replace(other.id, { bytes: dump(8) }), null);
});
