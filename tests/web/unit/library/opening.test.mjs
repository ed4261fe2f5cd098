import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { openLibrary } from "../../../../web/src/library/store.js";
import { DATABASE } from "../../../../web/src/library/database.js";

// fake-indexeddb, as store.test.mjs finds it.
const packages = process.env.DUMPLINE_TEST_PACKAGES;
const require = createRequire(packages ? path.join(packages, "package.json") : import.meta.url);
const { IDBFactory } = require("fake-indexeddb");

const opened = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
const soon = () => new Promise((resolve) => setTimeout(resolve, 20));

test("the head's script opens the library, waiting for an older tab; the page hears of changes and troubles told before it came", async (t) => {
  globalThis.indexedDB = new IDBFactory();
  // An older page holds the library open at its form, and does not give way.
  const request = globalThis.indexedDB.open(DATABASE, 1);
  request.onupgradeneeded = () => {
    const db = request.result;
    db.createObjectStore("entries", { keyPath: "id", autoIncrement: true }).createIndex("hash", "hash");
    db.createObjectStore("contents", { keyPath: "hash" });
    db.createObjectStore("versions", { keyPath: "key", autoIncrement: true }).createIndex("entry", "entry");
  };
  const older = await opened(request);
  await import("../../../../web/src/library/opening.js");
  const script = globalThis.dumplineLibrary;
  let settled = false;
  script.opening.then(() => { settled = true; }, () => { settled = true; });
  await soon();
  assert.equal(settled, false);
  // The page's section watches after the trouble was told: it is told at once.
  const troubles = [];
  script.watch((trouble) => troubles.push(trouble));
  assert.deepEqual(troubles, ["blocked"]);
  older.close();
  const library = await script.opening;
  t.after(() => library.close());
  assert.deepEqual(await library.list(), []);
  // Opened, it is held back no more: a page that watches now is told nothing.
  const afterOpening = [];
  script.watch((trouble) => afterOpening.push(trouble));
  assert.deepEqual(afterOpening, []);
  script.watch((trouble) => troubles.push(trouble));
  // Another library object's change is heard.
  let heard = 0;
  script.hear(() => { heard++; });
  const other = await openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto });
  t.after(() => other.close());
  await other.add(Uint8Array.of(0xf0, 1, 0xf7), { name: "One" });
  for (let tries = 0; tries < 50 && heard === 0; tries++) await soon();
  assert.equal(heard, 1);
  // A newer page takes the library over: the section is told.
  const newer = await opened(globalThis.indexedDB.open(DATABASE, 9));
  t.after(() => newer.close());
  assert.deepEqual(troubles, ["blocked", "newer"]);
  // A watcher that comes later is told the last.
  const late = [];
  script.watch((trouble) => late.push(trouble));
  assert.deepEqual(late, ["newer"]);
});

test("a page that watches before any trouble is told none", async (t) => {
  globalThis.indexedDB = new IDBFactory();
  // The head's script once more, as a fresh page runs it.
  await import("../../../../web/src/library/opening.js?fresh");
  const troubles = [];
  globalThis.dumplineLibrary.watch((trouble) => troubles.push(trouble));
  const library = await globalThis.dumplineLibrary.opening;
  t.after(() => library.close());
  assert.deepEqual(await library.list(), []);
  assert.deepEqual(troubles, []);
});
