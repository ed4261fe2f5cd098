// The library: every dump the user keeps, in the browser's IndexedDB, so
// that it outlives a reload and needs no server. An entry is the dump's
// bytes as they were received or opened, with a name, when it was added,
// where it came from and tags; the same bytes are one entry. Changes to an
// entry's dump are new versions, the old ones kept.
//
// An entry's record is a small summary (name, dates, size, tags, the bytes'
// hash), all the list needs: the bytes and text, and the words a search
// finds it by, are kept by the hash in stores of their own and read only
// when asked for, so a list of a thousand entries reads little. The
// summaries are also kept all together in one record, changed in the same
// transaction as the entries: a reload reads the list in one go, several
// times sooner than a record for each entry. So are the words of the
// entries' texts, as a word index (word_index.js) of a few records: a
// search reads those, not a record for each text.
//
// The database and the digest are handed in (the browser's indexedDB and
// crypto, or stand-ins under test), so this module runs the same in node.

import { committed, DATABASE, done, getEntries, indexGeneration, openDatabase, readIndex, writeIndex }
  from "./database.js";
import { EMPTY_INDEX, indexWords, searchOf } from "./word_index.js";

const CHANNEL = "dumpline-library";

// The bytes' SHA-256 in hex: the key of their content and how duplicates are found.
export async function digestOf(crypto, bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

// The words a search finds an entry by: those of its text, each once, in
// lower case, letters and digits only.
export function wordsOf(text) {
  const words = new Set(text.toLowerCase().split(/[^\p{L}\p{N}]+/u));
  words.delete("");
  return [...words].join(" ");
}

// The hashes of the texts of `entries`, each once.
const hashesOf = (entries) => [...new Set(entries.map((entry) => entry.hash))];

// The summaries of all entries, read in `tx`: from their one record, or,
// only if that was lost, from the entries as they are now.
const listOf = async (tx) => (await done(tx.objectStore("lists").get("entries"))) ??
  (await done(tx.objectStore("entries").getAll()));

// Entries sorted by name (as people sort, "Preset 9" before "Preset 10")
// or by date, newest first.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
export function sortEntries(entries, by) {
  const sorted = [...entries];
  if (by === "date") sorted.sort((a, b) => b.added - a.added || b.id - a.id);
  else sorted.sort((a, b) => collator.compare(a.name, b.name) || a.id - b.id);
  return sorted;
}

// Opens the library. `indexedDB` and `crypto` as the browser has them;
// `onChange()` hears when another tab (or another library object) changed it;
// `readAhead`, for a page that shows the list, reads the list at once, as the
// first list() will want it.
// Rejects when the browser keeps no database here.
export async function openLibrary({ indexedDB, crypto, name = DATABASE, onChange = () => {}, readAhead = false }) {
  if (!indexedDB) throw new Error("this browser keeps no database for the page here");
  const db = await openDatabase(indexedDB, name);
  // Read ahead: the list as it was at the opening. A change since, here or
  // in another tab, makes it stale.
  let firstList = null;
  // The word index as this object last read or wrote it, with its search
  // form ({ index, search }), stale or not: a transaction that finds the
  // same generation kept uses it and reads no shard. Every use checks the
  // generation, so neither a change of another tab nor one of this object's
  // own still under way is missed.
  let held = null;
  const channel = typeof BroadcastChannel === "function" ? new BroadcastChannel(`${CHANNEL}:${name}`) : null;
  if (channel) {
    channel.onmessage = () => {
      firstList = null;
      onChange();
    };
  }
  const changed = () => channel?.postMessage("changed");

  const transaction = (stores, mode = "readonly") => {
    if (mode !== "readonly") firstList = null;
    return db.transaction(stores, mode);
  };

  if (readAhead) {
    firstList = done(transaction(["lists"]).objectStore("lists").get("entries"));
    firstList.catch(() => {});
  }

  // The word index of the texts of `entries`, in the transaction `tx` (with
  // the stores "lists" and "words"): { old, index }, the one kept and the
  // one with the words of `words` (a Map by hash) put in. A text that
  // neither holds (only if the index was lost) has its words read from
  // their store.
  async function indexOf(tx, entries, words = new Map()) {
    const lists = tx.objectStore("lists");
    const generation = await indexGeneration(lists);
    const old = generation !== null && generation === held?.index.generation ? held.index
      : (await readIndex(lists)) ?? EMPTY_INDEX;
    const hashes = hashesOf(entries);
    const known = new Set(old.shards.flatMap((shard) => shard.hashes));
    const lost = hashes.filter((hash) => !words.has(hash) && !known.has(hash));
    const store = tx.objectStore("words");
    const found = await Promise.all(lost.map((hash) => done(store.get(hash))));
    const all = new Map(words);
    for (const [k, hash] of lost.entries()) all.set(hash, found[k]?.words ?? "");
    // The one kept, where nothing changed (as when it is only read).
    if (all.size === 0 && known.size === hashes.length) return { old, index: old };
    return { old, index: indexWords(old, hashes, all) };
  }

  // Puts the summaries `put` in the record of all entries and takes the
  // entries `drop` (ids) out of it, in the transaction `tx` that changed
  // them. Where `words` (a Map by hash of the words of new texts) is given,
  // the entries' texts changed: the word index is kept anew too, and
  // returned as { index }, for keep() once the change has committed.
  async function relist(tx, { put = [], drop = [], words = null }) {
    const lists = tx.objectStore("lists");
    const list = await listOf(tx);
    const changed = new Set([...drop, ...put.map((entry) => entry.id)]);
    const next = [...list.filter((entry) => !changed.has(entry.id)), ...put];
    lists.put(next, "entries");
    if (!words) return null;
    const { old, index } = await indexOf(tx, next, words);
    return { index: writeIndex(lists, index, old) };
  }

  // Once a change has committed (`end`): the word index it made (in `made`,
  // or none) is the one this object has.
  const keep = async (end, made) => {
    await end;
    if (made) held = { index: made.index, search: searchOf(made.index) };
  };

  // The list and the word index's search form, read together: { list, search }.
  async function searchIn() {
    const tx = transaction(["lists", "entries", "words"]);
    const list = await listOf(tx);
    const { old, index } = await indexOf(tx, list);
    if (index !== old) {
      // Kept for the next opening; one that fails is made again then.
      keepMade(old, index).catch(() => {});
      return { list, search: searchOf(index) };
    }
    if (held?.index !== index) held = { index, search: searchOf(index) };
    return { list, search: held.search };
  }

  // Keeps the index `index` that a read made anew of `old` (a library of an
  // earlier form has none), unless a change has come meanwhile.
  async function keepMade(old, index) {
    // It changes no entry: the list read ahead stays good.
    const tx = db.transaction(["lists"], "readwrite");
    const end = committed(tx);
    end.catch(() => {});
    const lists = tx.objectStore("lists");
    if ((await indexGeneration(lists)) === (old.generation ?? null)) {
      const written = writeIndex(lists, index, old);
      await end;
      held = { index: written, search: searchOf(written) };
    }
  }

  // Drops the contents (and their words) that no entry or version holds any more.
  async function dropUnused(tx, hashes) {
    const versions = await done(tx.objectStore("versions").getAll());
    for (const hash of hashes) {
      const inEntries = await done(tx.objectStore("entries").index("hash").count(hash));
      if (inEntries === 0 && !versions.some((v) => v.hash === hash)) {
        tx.objectStore("contents").delete(hash);
        tx.objectStore("words").delete(hash);
      }
    }
  }

  return {
    // Adds `bytes` with their `text` (as the converter made it). Returns
    // { entry, duplicate }: an entry with the same bytes already there is
    // returned as it is, with duplicate true, and nothing is added.
    async add(bytes, options) {
      return (await this.addMany([{ ...options, bytes }]))[0];
    },

    // Adds many dumps at once, in one transaction: `items` are { bytes, name,
    // text, source, tags, added } as add() takes them. Returns what add()
    // would for each, in order; the same bytes twice among them are one entry.
    async addMany(items) {
      const hashes = await Promise.all(items.map((item) => digestOf(crypto, item.bytes)));
      const tx = transaction(["entries", "contents", "words", "lists"], "readwrite");
      const end = committed(tx);
      const entries = tx.objectStore("entries");
      const results = [];
      const newWords = new Map();
      let made = null;
      try {
        for (const [k, { bytes, name, text = "", source = "", tags = [], added = Date.now() }] of items.entries()) {
          const hash = hashes[k];
          const existing = await done(entries.index("hash").get(hash));
          if (existing) {
            results.push({ entry: existing, duplicate: true });
            continue;
          }
          const words = wordsOf(text);
          tx.objectStore("contents").put({ hash, bytes: bytes.slice(), text });
          tx.objectStore("words").put({ hash, words });
          newWords.set(hash, words);
          const entry = { name, added, changed: added, source, tags: [...tags], hash, size: bytes.length, versions: 0 };
          entry.id = await done(entries.add(entry));
          results.push({ entry, duplicate: false });
        }
        const added = results.filter((result) => !result.duplicate).map((result) => ({ ...result.entry }));
        if (added.length) made = await relist(tx, { put: added, words: newWords });
      } catch (error) {
        // All of them or none: a transaction left alone would keep those put before the failure.
        end.catch(() => {});
        tx.abort();
        throw error;
      }
      await keep(end, made);
      if (results.some((result) => !result.duplicate)) changed();
      return results;
    },

    // The entry `id` with its bytes and text (and its words in the entry), or null.
    async get(id) {
      const tx = transaction(["entries", "contents", "words"]);
      const entry = await done(tx.objectStore("entries").get(id));
      if (!entry) return null;
      const [content, words] = await Promise.all([done(tx.objectStore("contents").get(entry.hash)),
        done(tx.objectStore("words").get(entry.hash))]);
      entry.words = words?.words ?? "";
      return { entry, bytes: content.bytes, text: content.text };
    },

    // The entries `ids` with their bytes and text, as get() gives each (null
    // for one that is gone), as getEntries reads them.
    getMany: (ids) => getEntries(db, ids),

    // All entries, without their bytes or words, sorted by "name" or "date".
    async list(by = "name") {
      const first = firstList;
      firstList = null;
      const early = await first?.catch(() => null);
      if (early) return sortEntries(early, by);
      const tx = transaction(["lists", "entries"]);
      return sortEntries(await listOf(tx), by);
    },

    // The word index of the entries' texts as they are now, in its search
    // form (word_index.js): a small read, and no more where this object
    // holds the index kept.
    async wordIndex() {
      return (await searchIn()).search;
    },

    // The entries that answer `query` (by name, tag or a word of their
    // text), sorted by "name" or "date": the list and the index read together.
    async search(query, by = "name") {
      const { list, search } = await searchIn();
      return sortEntries(list.filter(search.finder(query)), by);
    },

    // Changes the name or the tags of the entry `id`; returns the entry.
    async update(id, { name, tags }) {
      const tx = transaction(["entries", "lists"], "readwrite");
      const end = committed(tx);
      const entry = await done(tx.objectStore("entries").get(id));
      if (!entry) throw new Error("the entry is no longer in the library");
      if (name !== undefined) entry.name = name;
      if (tags !== undefined) entry.tags = [...tags];
      tx.objectStore("entries").put(entry);
      await relist(tx, { put: [entry] });
      await end;
      changed();
      return entry;
    },

    // Puts `bytes` (with their `text`) in the entry `id` as its newest
    // version; the dump it held before is kept among its versions. Returns
    // the entry, unchanged when the bytes are the same.
    async saveVersion(id, bytes, text = "", saved = Date.now()) {
      const hash = await digestOf(crypto, bytes);
      const tx = transaction(["entries", "contents", "versions", "words", "lists"], "readwrite");
      const end = committed(tx);
      const entry = await done(tx.objectStore("entries").get(id));
      if (!entry) throw new Error("the entry is no longer in the library");
      if (entry.hash === hash) {
        await end;
        return entry;
      }
      // Made before the first change: a text that fails here changes nothing.
      const words = wordsOf(text);
      tx.objectStore("versions").add({ entry: id, hash: entry.hash, size: entry.size, saved: entry.changed });
      tx.objectStore("contents").put({ hash, bytes: bytes.slice(), text });
      tx.objectStore("words").put({ hash, words });
      Object.assign(entry, { hash, size: bytes.length, changed: saved, versions: entry.versions + 1 });
      tx.objectStore("entries").put(entry);
      const made = await relist(tx, { put: [entry], words: new Map([[hash, words]]) });
      await keep(end, made);
      changed();
      return { ...entry, words };
    },

    // The earlier dumps of the entry `id`, oldest first: { hash, size, saved, bytes }.
    async versions(id) {
      const tx = transaction(["versions", "contents"]);
      const versions = await done(tx.objectStore("versions").index("entry").getAll(id));
      for (const version of versions) {
        version.bytes = (await done(tx.objectStore("contents").get(version.hash))).bytes;
      }
      return versions.sort((a, b) => a.key - b.key);
    },

    // Removes the entry `id` with its versions. Returns what `restore` needs
    // to bring it back (an undo), or null when it was not there.
    async remove(id) {
      const tx = transaction(["entries", "contents", "versions", "words", "lists"], "readwrite");
      const end = committed(tx);
      const entry = await done(tx.objectStore("entries").get(id));
      if (!entry) {
        await end;
        return null;
      }
      const versions = await done(tx.objectStore("versions").index("entry").getAll(id));
      const hashes = [...new Set([entry.hash, ...versions.map((v) => v.hash)])];
      const contents = [];
      const words = [];
      for (const hash of hashes) {
        contents.push(await done(tx.objectStore("contents").get(hash)));
        const record = await done(tx.objectStore("words").get(hash));
        if (record) words.push(record);
      }
      tx.objectStore("entries").delete(id);
      for (const version of versions) tx.objectStore("versions").delete(version.key);
      const made = await relist(tx, { drop: [id], words: new Map() });
      await dropUnused(tx, hashes);
      await keep(end, made);
      changed();
      return { entry, versions, contents, words };
    },

    // Puts back what `remove` took.
    async restore({ entry, versions, contents, words = [] }) {
      const tx = transaction(["entries", "contents", "versions", "words", "lists"], "readwrite");
      const end = committed(tx);
      for (const content of contents) tx.objectStore("contents").put(content);
      for (const record of words) tx.objectStore("words").put(record);
      for (const version of versions) tx.objectStore("versions").put(version);
      tx.objectStore("entries").put(entry);
      // Every text put back is in the index as its store of words has it now.
      const restored = new Map(words.map((record) => [record.hash, record.words]));
      const made = await relist(tx, { put: [entry], words: restored });
      await keep(end, made);
      changed();
      return entry;
    },

    close() {
      channel?.close();
      db.close();
    },
  };
}
