// The library's database: its stores, how a library of an earlier form is
// brought to this one, and the reads that the page and the workers that
// pack its files share. The store's changes are store.js's.
import { CLOSED, LibraryError, NEWER, libraryError } from "./storage.js";
import { EMPTY_INDEX, SHARDS } from "./word_index.js";

// The page's library, unless a test names another.
export const DATABASE = "dumpline-library";

// A request's result as a promise.
export const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// A transaction's end as a promise: resolved when it has committed.
export const committed = (transaction) => new Promise((resolve, reject) => {
  transaction.oncomplete = () => resolve();
  // (A request's error ends it too, by its abort: the transaction's error is set by then.)
  transaction.onabort = () => reject(transaction.error ?? new Error("the library's change was cancelled"));
});

// The word index (word_index.js) in the store "lists": a small record
// "words" with its generation, counted up by each change of the index, and
// its count of stale words; its vocabulary in "words vocabulary"; each
// shard in a record of its own, "words 0" to "words 15" (a shard with no
// record holds no text). A change writes only what it changed.
const shardKey = (s) => `words ${s}`;

// The generation of the word index kept in `lists` (a store of a transaction), or null when there is none.
export async function indexGeneration(lists) {
  return (await done(lists.get("words")))?.generation ?? null;
}

// The word index kept in `lists`, with its generation, or null when there is none.
export async function readIndex(lists) {
  const keys = ["words", "words vocabulary", ...Array.from({ length: SHARDS }, (_, s) => shardKey(s))];
  const [head, vocabulary, ...shards] = await Promise.all(keys.map((key) => done(lists.get(key))));
  if (!head) return null;
  return { vocabulary: vocabulary ?? [], stale: head.stale, generation: head.generation,
    shards: shards.map((shard) => shard ?? EMPTY_INDEX.shards[0]) };
}

// Keeps `index` in `lists` as the generation after `old`'s, writing only
// what is not `old`'s own. Returns it with its generation.
export function writeIndex(lists, index, old = EMPTY_INDEX) {
  const generation = (old.generation ?? 0) + 1;
  lists.put({ generation, stale: index.stale }, "words");
  if (index.vocabulary !== old.vocabulary) lists.put(index.vocabulary, "words vocabulary");
  for (const [s, shard] of index.shards.entries()) if (shard !== old.shards[s]) lists.put(shard, shardKey(s));
  return { ...index, generation };
}

// The library's form: the version its database is opened at.
export const FORM = 4;

// Why a connection of openDatabase's was closed under the page (NEWER or
// CLOSED), by connection: its later requests are told so, not as the
// browser's InvalidStateError.
const closedBy = new WeakMap();
export const closedWhy = (db) => closedBy.get(db) ?? null;

// A transaction of `db` on `stores`; one of a connection that was closed
// under the page throws that kind of LibraryError.
export function transactionOf(db, stores, mode = "readonly") {
  const why = closedWhy(db);
  if (why) throw new LibraryError(why);
  try {
    return db.transaction(stores, mode);
  } catch (error) {
    throw libraryError(error, { closed: closedWhy(db) });
  }
}

// Opens the database `name` of `indexedDB`, brought to this form. Another
// tab that holds it open at an older form, without giving way, blocks the
// change of form: `onBlocked()` is told, and the opening goes on as soon as
// that tab lets go (IndexedDB then opens it). `onClosed(kind)` is told when
// the connection is closed under the page later: NEWER when a newer page
// changes the library's form (this connection gives way to it), CLOSED when
// the browser closes it (its data deleted). Rejects with a LibraryError of
// NEWER where the database is of a newer form already.
export function openDatabase(indexedDB, name, { onBlocked = () => {}, onClosed = () => {} } = {}) {
  // The fourth form is the third with the word index, which the store
  // makes of the store of words where it finds none; it is a form of its
  // own so that a page of an earlier form, which would change the entries
  // and not the index, gives way first.
  const request = indexedDB.open(name, FORM);
  request.onupgradeneeded = ({ oldVersion }) => {
    const db = request.result;
    if (oldVersion < 1) {
      // What the list needs of an entry, without its bytes.
      const entries = db.createObjectStore("entries", { keyPath: "id", autoIncrement: true });
      entries.createIndex("hash", "hash");
      // A dump's bytes and text, once for all entries and versions that hold them.
      db.createObjectStore("contents", { keyPath: "hash" });
      // The earlier dumps of an entry.
      const versions = db.createObjectStore("versions", { keyPath: "key", autoIncrement: true });
      versions.createIndex("entry", "entry");
    }
    if (oldVersion < 2) {
      // The words of a dump's text, by its hash: read for a search, not for the list.
      db.createObjectStore("words", { keyPath: "hash" });
      // A library of the first version kept the words in each entry: they
      // move out (a new library has no entry to move).
      const words = request.transaction.objectStore("words");
      request.transaction.objectStore("entries").openCursor().onsuccess = (event) => {
        const cursor = event.target.result;
        if (!cursor) return;
        const entry = cursor.value;
        words.put({ hash: entry.hash, words: entry.words ?? "" });
        delete entry.words;
        cursor.update(entry);
        cursor.continue();
      };
    }
    if (oldVersion < 3) {
      // Every entry's summary in the one record "entries" (the words of a
      // library of the first version left out, as they are moved above).
      const lists = db.createObjectStore("lists");
      request.transaction.objectStore("entries").getAll().onsuccess = (event) => {
        lists.put(event.target.result.map(({ words, ...summary }) => summary), "entries");
      };
    }
  };
  return new Promise((resolve, reject) => {
    request.onsuccess = () => {
      const db = request.result;
      const close = (why) => {
        if (closedBy.has(db)) return;
        closedBy.set(db, why);
        onClosed(why);
      };
      // A newer page that must change the database's form waits for every
      // connection to close: this one gives way (and its later requests
      // fail, saying so, until the page is reloaded). One that deletes the
      // database (newVersion null) is told as the browser closing it.
      db.onversionchange = (event) => {
        db.close();
        close(event.newVersion === null ? CLOSED : NEWER);
      };
      db.onclose = () => close(CLOSED);
      resolve(db);
    };
    request.onerror = () => reject(libraryError(request.error));
    request.onblocked = () => onBlocked();
  });
}

// The entries `ids` of the database `db` with their bytes and text ({ entry,
// bytes, text }, or null for one that is gone), read in one transaction,
// every request made at once: for many entries, far faster than one read
// after another. A connection closed under the page rejects, saying why.
export async function getEntries(db, ids) {
  const tx = transactionOf(db, ["entries", "contents"]);
  const entries = tx.objectStore("entries");
  const contents = tx.objectStore("contents");
  return Promise.all(ids.map(async (id) => {
    const entry = await done(entries.get(id));
    if (!entry) return null;
    const content = await done(contents.get(entry.hash));
    return { entry, bytes: content.bytes, text: content.text };
  }));
}

// The entries `ids` as getEntries reads them, each also with its earlier
// dumps, oldest first: `versions` [{ bytes, text, saved }]. What an Export
// reads (the library's ZIP workers).
export function getEntriesWithVersions(db, ids) {
  const tx = db.transaction(["entries", "contents", "versions"]);
  const entries = tx.objectStore("entries");
  const contents = tx.objectStore("contents");
  const versions = tx.objectStore("versions").index("entry");
  const content = async (hash) => {
    const { bytes, text } = await done(contents.get(hash));
    return { bytes, text };
  };
  return Promise.all(ids.map(async (id) => {
    const entry = await done(entries.get(id));
    if (!entry) return null;
    const kept = (await done(versions.getAll(id))).sort((a, b) => a.key - b.key);
    const [now, ...earlier] = await Promise.all([content(entry.hash), ...kept.map((v) => content(v.hash))]);
    return { entry, ...now, versions: earlier.map((version, k) => ({ ...version, saved: kept[k].saved })) };
  }));
}
