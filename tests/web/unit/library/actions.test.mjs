// The library's own changes as the section makes them, on a store in
// fake-indexeddb: what each says, and what a failure half-way leaves to Undo.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { createActions } from "../../../../web/src/library/actions.js";
import { openLibrary } from "../../../../web/src/library/store.js";
import { chose, entryOpened, initialLibrary } from "../../../../web/src/library/state.js";

const packages = process.env.DUMPLINE_TEST_PACKAGES;
const require = createRequire(packages ? path.join(packages, "package.json") : import.meta.url);
const { IDBFactory } = require("fake-indexeddb");

const dump = (...bytes) => Uint8Array.from([0xf0, ...bytes, 0xf7]);
const textOf = async (bytes) => `TEXT ${bytes.length}\n`;
let databases = 0;

// A section's actions on a fresh store; `store` may be wrapped to fail.
async function section(t, wrap = (store) => store) {
  const library = await openLibrary({ indexedDB: new IDBFactory(), crypto: globalThis.crypto, name: `act-${databases++}` });
  t.after(() => library.close());
  const page = { state: initialLibrary(), store: wrap(library), library };
  page.update = (transition, ...args) => { page.state = transition(page.state, ...args); };
  page.act = createActions({ store: page.store, textOf, get: () => page.state, update: page.update });
  await page.act.reload();
  return page;
}
const choose = (page, ...names) => {
  for (const entry of page.state.shown) if (names.includes(entry.name)) page.update(chose, entry.id, true);
};

test("adding says whether the bytes were new, and the list shows them", async (t) => {
  const page = await section(t);
  await page.act.add(dump(1), "Bass", "the editor");
  assert.equal(page.state.notice, "Added \"Bass\" to the library.");
  await page.act.add(dump(1), "Other", "the editor");
  assert.equal(page.state.notice, "Already in the library as \"Bass\": the same bytes are kept once.");
  assert.deepEqual(page.state.shown.map((e) => [e.name, e.source]), [["Bass", "the editor"]]);
  assert.ok(page.state.search.has(page.state.entries[0].hash), "the word index is read for the list");
});

test("a version saved is said by its number, the same bytes are no new one, an entry gone is said", async (t) => {
  const page = await section(t);
  assert.equal(await page.act.saveVersion(dump(2)), false, "nothing is open");
  const { entry } = await page.act.add(dump(1), "Lead", "test");
  page.update(entryOpened, entry);
  const table = [
    [dump(1), "\"Lead\" holds these bytes already: nothing new to save."],
    [dump(2), "Saved as version 2 of \"Lead\"; the earlier 1 version kept."],
    [dump(3), "Saved as version 3 of \"Lead\"; the earlier 2 versions kept."],
  ];
  for (const [bytes, said] of table) {
    assert.equal(await page.act.saveVersion(bytes), true);
    assert.equal(page.state.notice, said);
  }
  assert.equal(page.state.entries[0].versions, 2);
  await page.library.remove(entry.id);
  assert.equal(await page.act.saveVersion(dump(4)), false);
  assert.equal(page.state.notice, "\"Lead\" is no longer in the library: use Add to library.");
});

test("a name and tags are saved as typed, trimmed; an empty name is refused", async (t) => {
  const page = await section(t);
  await page.act.add(dump(1), "Bass", "test");
  choose(page, "Bass");
  const table = [
    ["  ", "live", "The name was not changed: a name cannot be empty.", ["Bass", []]],
    [" Deep bass ", " live, , dub ", "Saved the name \"Deep bass\" and the tags live, dub.", ["Deep bass", ["live", "dub"]]],
    ["Deep", "", "Saved the name \"Deep\".", ["Deep", []]],
  ];
  for (const [name, tags, said, kept] of table) {
    await page.act.rename(name, tags);
    assert.equal(page.state.notice, said);
    const [entry] = page.state.entries;
    assert.deepEqual([entry.name, entry.tags], kept);
  }
});

test("a rename with the tags as the field shows them keeps tags that hold commas or blanks", async (t) => {
  const page = await section(t);
  await page.act.add(dump(1), "Bass", "test");
  const [added] = page.state.entries;
  await page.store.update(added.id, { tags: ["t,1", "  sp ", "Ä"] });
  await page.act.reload();
  choose(page, "Bass");
  await page.act.rename("Deep", "t,1,   sp , Ä");
  assert.deepEqual(page.state.entries[0].tags, ["t,1", "  sp ", "Ä"]);
  // Typed anew, they are the tags typed.
  await page.act.rename("Deep", "t,1, sp");
  assert.deepEqual(page.state.entries[0].tags, ["t", "1", "sp"]);
});

test("delete and undo say how many, and the chosen ones go out of the choice", async (t) => {
  const page = await section(t);
  for (const [n, name] of [[1, "A"], [2, "B"], [3, "C"]]) await page.act.add(dump(n), name, "test");
  choose(page, "A");
  await page.act.remove();
  assert.equal(page.state.notice, "Deleted \"A\". Undo brings it back.");
  assert.deepEqual(page.state.chosen, []);
  await page.act.undo();
  assert.equal(page.state.notice, "The entry is back.");
  assert.deepEqual(page.state.undo, []);
  choose(page, "A", "C");
  await page.act.remove();
  assert.equal(page.state.notice, "Deleted 2 entries. Undo brings them back.");
  assert.deepEqual(page.state.shown.map((e) => e.name), ["B"]);
  await page.act.undo();
  assert.equal(page.state.notice, "The 2 entries are back.");
  assert.deepEqual(page.state.shown.map((e) => e.name), ["A", "B", "C"]);
});

test("a delete or an undo that fails half-way leaves to Undo what it had taken, and nothing else", async (t) => {
  let failAt = Infinity;
  let calls = 0;
  const failing = (store) => ({
    ...store,
    list: () => store.list(),
    wordIndex: () => store.wordIndex(),
    async remove(id) {
      if (++calls === failAt) throw new Error("the disk is full");
      return store.remove(id);
    },
    async restore(taken) {
      if (++calls === failAt) throw new Error("the disk is full");
      return store.restore(taken);
    },
  });
  const page = await section(t, failing);
  for (const [n, name] of [[1, "A"], [2, "B"], [3, "C"]]) await page.library.add(dump(n), { name, text: "" });
  await page.act.reload();
  choose(page, "A", "B", "C");
  calls = 0;
  failAt = 2;
  await assert.rejects(page.act.remove(), /the disk is full/);
  assert.deepEqual(page.state.undo.map((taken) => taken.entry.name), ["A"]);
  calls = 0;
  failAt = 1;
  await assert.rejects(page.act.undo(), /the disk is full/);
  assert.deepEqual(page.state.undo.map((taken) => taken.entry.name), ["A"], "the one not put back stays to undo");
  failAt = Infinity;
  await page.act.undo();
  await page.act.reload();
  assert.deepEqual(page.state.entries.map((e) => e.name).sort(), ["A", "B", "C"]);
});

test("an entry that another tab deleted meanwhile leaves nothing to Undo", async (t) => {
  const page = await section(t);
  await page.act.add(dump(1), "A", "test");
  choose(page, "A");
  await page.library.remove(page.state.entries[0].id);
  await page.act.remove();
  assert.deepEqual(page.state.undo, []);
  assert.deepEqual(page.state.entries, []);
});

test("the list is drawn before its index is read, after the pause handed in", async (t) => {
  const library = await openLibrary({ indexedDB: new IDBFactory(), crypto: globalThis.crypto, name: `act-${databases++}` });
  t.after(() => library.close());
  await library.add(dump(1), { name: "One", text: "" });
  const seen = [];
  let state = initialLibrary();
  const act = createActions({ store: library, textOf, get: () => state,
    update: (transition, ...args) => { state = transition(state, ...args); },
    pause: async () => { seen.push([state.entries.length, state.search]); } });
  await act.reload();
  assert.deepEqual(seen, [[1, null]]);
  assert.notEqual(state.search, null);
});

test("a backup keeps each answer from the device, says which were held already, failed or refused, and lists them", async (t) => {
  const { readSettings } = await import("../../../../web/src/library/profile.js");
  const { answerOf, standInDevice, virtualClock } = await import("./device_stand_in.mjs");
  const { FULL, LibraryError } = await import("../../../../web/src/library/storage.js");
  const answer = (n) => Uint8Array.from(answerOf(n).flat());
  // Preset 3's text cannot be made; preset 4 the browser refuses to keep.
  const page = await section(t, (store) => Object.assign(Object.create(store), {
    add: (bytes, fields) => (bytes[9] === 4 ? Promise.reject(new LibraryError(FULL)) : store.add(bytes, fields)),
  }));
  await page.act.add(answer(2), "Held", "the editor");
  const act = createActions({ store: page.store, get: () => page.state, update: page.update,
    textOf: async (bytes) => { if (bytes[9] === 3) throw new Error("the converter stopped"); return textOf(bytes); } });
  const read = readSettings({ request: "F0 00 20 32 00 15 30 {n} F7", timeout: "500", silence: "100", pause: "200",
    namePattern: "Preset {n}", nameExpression: "", from: "1", to: "4", otherDevice: "out" }, null);
  const clock = virtualClock();
  const device = standInDevice(clock, () => ({ after: 40 }));
  const { summary, retry } = await clock.run(act.backUp({ read, port: device.port, input: device.input, clock,
    signal: new AbortController().signal }));
  assert.equal(summary, "Backed up 2 of 4 presets. Already in the library, kept once: 2 (as \"Held\"). " +
    "Not added: 3 (the converter stopped). 1 preset answered but not kept (4): the browser refused to keep more " +
    "(its storage for this page is full).");
  assert.deepEqual(retry, []);
  // The list is read anew: the preset kept is there, from the device.
  assert.deepEqual(page.state.shown.map((e) => [e.name, e.source]), [["Held", "the editor"], ["Preset 1", "preset 1 of the device"]]);
});
