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
//
// Every change is one transaction, kept whole or not at all. One that the
// browser refuses, or that meets the page's connection closed under it,
// rejects with a LibraryError (storage.js) that says which: FULL (nothing of
// it was kept), NEWER (a newer page in another tab took the library over),
// CLOSED; every later change and read of a closed one says so too.

import { yieldToPage } from "../common/pace.js";
import { closedWhy, committed, DATABASE, done, getEntries, indexGeneration, openDatabase, readIndex,
  transactionOf, writeIndex } from "./database.js";
import { FULL, kindOf, LibraryError, libraryError, NONE } from "./storage.js";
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

// The stores a change of an entry may touch.
const ALL_STORES = ["entries", "contents", "versions", "words", "lists"];

// Opens the library. `indexedDB` and `crypto` as the browser has them;
// `onChange()` hears when another tab (or another library object) changed it;
// `readAhead`, for a page that shows the list, reads the list at once, as the
// first list() will want it. `onBlocked()` hears that another tab holds the
// library open at an older form, so that this opening waits until that tab
// lets go; `onClosed(kind)` that the library was closed under this object
// later (NEWER or CLOSED: see database.js's openDatabase).
// Rejects when the browser keeps no database here (a LibraryError of NONE),
// or when the database is of a newer form (NEWER).
export async function openLibrary({ indexedDB, crypto, name = DATABASE, onChange = () => {}, readAhead = false,
  onBlocked = () => {}, onClosed = () => {} }) {
  if (!indexedDB) throw new LibraryError(NONE);
  const db = await openDatabase(indexedDB, name, { onBlocked, onClosed: (kind) => {
    // Closed, the library reads nothing more, not even what it read ahead.
    firstList = null;
    onClosed(kind);
  } });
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
    return transactionOf(db, stores, mode);
  };

  // Whether the browser refused a change of this connection before.
  let refusedBefore = false;
  // `error`, met by a change or read in `tx`, told by its kind (storage.js).
  const told = (error, tx) => {
    const kind = libraryError(error, { transaction: tx.error, refusedBefore, closed: closedWhy(db) });
    if (kindOf(kind) === FULL) refusedBefore = true;
    return kind;
  };

  // Runs `body(tx)` in a transaction of `stores` that may change them, and
  // gives what it returns once the transaction has committed: all of its
  // changes are kept, or none. One that fails (a request, the body itself,
  // or the commit the browser refuses) is aborted, and rejects as told().
  async function changeOnce(stores, body) {
    const tx = transaction(stores, "readwrite");
    const end = committed(tx);
    end.catch(() => {});
    let result;
    try {
      result = await body(tx);
    } catch (error) {
      // A transaction left alone would keep what was put before the failure.
      try {
        tx.abort();
      } catch {
        // It had ended already: aborted by the browser, or never begun.
      }
      await end.catch(() => {});
      throw told(error, tx);
    }
    try {
      await end;
    } catch (error) {
      throw told(error, tx);
    }
    return result;
  }

  // A change as changeOnce makes it. Right after a refusal, Firefox fails the
  // next change of the connection without trying it (an InvalidStateError):
  // that one is tried once more, and answered as the browser answers it then.
  async function change(stores, body) {
    try {
      return await changeOnce(stores, body);
    } catch (error) {
      if (kindOf(error) !== FULL || error.cause?.name !== "InvalidStateError") throw error;
      return changeOnce(stores, body);
    }
  }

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
  // returned as { index }, for adopt() once the change has committed.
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

  // Once a change has committed: the word index it made (in `made`, or
  // none) is the one this object has.
  const adopt = (made) => {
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
    const tx = transactionOf(db, ["lists"], "readwrite");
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

  // The version records and contents that `item` (as addMany takes it)
  // brings for the entry `id`, in `tx`: a version's content that the
  // library holds already is left as it is.
  async function putVersions(tx, id, item, added) {
    const contents = tx.objectStore("contents");
    for (const version of item.versions) {
      if ((await done(contents.count(version.hash))) === 0) {
        contents.put({ hash: version.hash, bytes: version.bytes.slice(), text: version.text });
        tx.objectStore("words").put({ hash: version.hash, words: version.words });
      }
      tx.objectStore("versions").add({ entry: id, hash: version.hash, size: version.bytes.length,
        saved: version.saved ?? added });
    }
  }

  // `item` (as addMany takes it) with the hashes, texts and words of its
  // dump and versions: made before the first change, so that an item that
  // fails here changes nothing.
  const hashed = async (item) => ({
    ...item, hash: await digestOf(crypto, item.bytes), text: item.text ?? "", words: wordsOf(item.text ?? ""),
    versions: await Promise.all((item.versions ?? []).map(async (version) => ({ ...version,
      hash: await digestOf(crypto, version.bytes), text: version.text ?? "", words: wordsOf(version.text ?? "") }))),
  });

  // Takes the entry `id` and its versions out in `tx`, and the contents no
  // one holds then; with `relisted`, the record of all entries and the word
  // index are kept anew too. Without, only records are deleted, which a full
  // storage still allows: the record of all entries goes (the list is read
  // from the entries until a change keeps it again), and the word index
  // keeps the words of the text gone, which finds no entry. Returns what
  // restore() needs, with the word index made (`made`), or null.
  async function removeIn(tx, id, relisted) {
    const entry = await done(tx.objectStore("entries").get(id));
    if (!entry) return null;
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
    let made = null;
    if (relisted) made = await relist(tx, { drop: [id], words: new Map() });
    else tx.objectStore("lists").delete("entries");
    await dropUnused(tx, hashes);
    return { taken: { entry, versions, contents, words }, made };
  }

  return {
    // Adds `bytes` with their `text` (as the converter made it). Returns
    // { entry, duplicate }: an entry with the same bytes already there is
    // returned as it is, with duplicate true, and nothing is added.
    async add(bytes, options) {
      return (await this.addMany([{ ...options, bytes }]))[0];
    },

    // Adds many dumps at once, in one transaction: all of them are kept, or
    // none. `items` are { bytes, name, text, source, tags, added, changed,
    // versions }, each but `bytes` and `name` optional: `added` and `changed`
    // the entry's dates (now, and `added`, where not given), `versions` its
    // earlier dumps, oldest first, as { bytes, text, saved }, kept as they
    // come. Returns what add() would for each, in order; the same bytes twice
    // among them are one entry, and an item whose bytes the library holds in
    // an entry already is that entry (its dates and versions are not taken);
    // an item `listed` (of a library's list) is only that of the same name
    // and date of adding, and not one of the entries in `claimed` (the ids
    // that the same import added or found already, which it fills): two
    // entries alike in all of these come back as two.
    async addMany(items, { claimed = new Set() } = {}) {
      const now = Date.now();
      // One at a time, the page let go between them: the words of a text of
      // some megabytes take tens of milliseconds, twenty of them a frame's
      // worth many times over.
      const taken = [];
      for (const item of items) {
        taken.push(await hashed(item));
        await yieldToPage();
      }
      const { results, made } = await change(ALL_STORES, async (tx) => {
        const entries = tx.objectStore("entries");
        const results = [];
        const newWords = new Map();
        for (const item of taken) {
          const { bytes, name, text, words, hash, source = "", tags = [], added = now } = item;
          // An entry of a library's list (an Export imported) is one of its own
          // whatever other entry holds its bytes too: only the same bytes,
          // name and date of adding are the same entry, so that a library
          // comes back whole, and the same Export imported twice adds nothing.
          const existing = item.listed
            ? (await done(entries.index("hash").getAll(hash))).find((other) => other.name === name &&
              other.added === added && !claimed.has(other.id))
            : await done(entries.index("hash").get(hash));
          if (existing) {
            claimed.add(existing.id);
            results.push({ entry: existing, duplicate: true });
            continue;
          }
          tx.objectStore("contents").put({ hash, bytes: bytes.slice(), text });
          tx.objectStore("words").put({ hash, words });
          newWords.set(hash, words);
          const entry = { name, added, changed: item.changed ?? added, source, tags: [...tags], hash, size: bytes.length,
            versions: item.versions.length };
          entry.id = await done(entries.add(entry));
          claimed.add(entry.id);
          await putVersions(tx, entry.id, item, added);
          results.push({ entry, duplicate: false });
        }
        const fresh = results.filter((result) => !result.duplicate).map((result) => ({ ...result.entry }));
        return { results, made: fresh.length ? await relist(tx, { put: fresh, words: newWords }) : null };
      });
      adopt(made);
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
      const entry = await change(["entries", "lists"], async (tx) => {
        const entry = await done(tx.objectStore("entries").get(id));
        if (!entry) throw new Error("the entry is no longer in the library");
        if (name !== undefined) entry.name = name;
        if (tags !== undefined) entry.tags = [...tags];
        tx.objectStore("entries").put(entry);
        await relist(tx, { put: [entry] });
        return entry;
      });
      changed();
      return entry;
    },

    // Puts `bytes` (with their `text`) in the entry `id` as its newest
    // version; the dump it held before is kept among its versions. Returns
    // the entry, unchanged when the bytes are the same.
    async saveVersion(id, bytes, text = "", saved = Date.now()) {
      const hash = await digestOf(crypto, bytes);
      // Made before the first change: a text that fails here changes nothing.
      const words = wordsOf(text);
      const { entry, made } = await change(ALL_STORES, async (tx) => {
        const entry = await done(tx.objectStore("entries").get(id));
        if (!entry) throw new Error("the entry is no longer in the library");
        if (entry.hash === hash) return { entry, made: null };
        tx.objectStore("versions").add({ entry: id, hash: entry.hash, size: entry.size, saved: entry.changed });
        tx.objectStore("contents").put({ hash, bytes: bytes.slice(), text });
        tx.objectStore("words").put({ hash, words });
        Object.assign(entry, { hash, size: bytes.length, changed: saved, versions: entry.versions + 1 });
        tx.objectStore("entries").put(entry);
        return { entry, made: await relist(tx, { put: [entry], words: new Map([[hash, words]]) }) };
      });
      if (!made) return entry;
      adopt(made);
      changed();
      return { ...entry, words };
    },

    // Puts `item` (as addMany takes it) in the entry `id` in place of all it
    // held, its versions too, keeping its id: the entry as a folder changed
    // from outside holds it. What `item` does not give stays (`changed` is
    // now). Returns the entry, or null when it is not there.
    async replace(id, item) {
      const taken = await hashed(item);
      const { entry, made } = await change(ALL_STORES, async (tx) => {
        const entry = await done(tx.objectStore("entries").get(id));
        if (!entry) return { entry: null, made: null };
        const old = await done(tx.objectStore("versions").index("entry").getAll(id));
        for (const version of old) tx.objectStore("versions").delete(version.key);
        const hashes = [entry.hash, ...old.map((version) => version.hash)];
        tx.objectStore("contents").put({ hash: taken.hash, bytes: taken.bytes.slice(), text: taken.text });
        tx.objectStore("words").put({ hash: taken.hash, words: taken.words });
        const { name = entry.name, tags = entry.tags, source = entry.source, added = entry.added } = taken;
        Object.assign(entry, { name, tags: [...tags], source, added, changed: taken.changed ?? Date.now(),
          hash: taken.hash, size: taken.bytes.length, versions: taken.versions.length });
        tx.objectStore("entries").put(entry);
        await putVersions(tx, id, taken, added);
        const made = await relist(tx, { put: [entry], words: new Map([[taken.hash, taken.words]]) });
        await dropUnused(tx, hashes);
        return { entry, made };
      });
      if (!entry) return null;
      adopt(made);
      changed();
      return entry;
    },

    // The earlier dumps of the entry `id`, oldest first (as the index of
    // versions by entry gives them, in the order they were kept): { hash,
    // size, saved, bytes, text }.
    async versions(id) {
      const tx = transaction(["versions", "contents"]);
      const versions = await done(tx.objectStore("versions").index("entry").getAll(id));
      for (const version of versions) {
        const { bytes, text } = await done(tx.objectStore("contents").get(version.hash));
        Object.assign(version, { bytes, text });
      }
      return versions;
    },

    // Removes the entry `id` with its versions. Returns what `restore` needs
    // to bring it back (an undo), or null when it was not there. Where the
    // browser refuses to keep more, the entry is removed all the same, by
    // deletes alone (see removeIn): deleting is how room is made.
    async remove(id) {
      let removed;
      try {
        removed = await change(ALL_STORES, (tx) => removeIn(tx, id, true));
      } catch (error) {
        if (kindOf(error) !== FULL) throw error;
        removed = await change(ALL_STORES, (tx) => removeIn(tx, id, false));
      }
      if (!removed) return null;
      adopt(removed.made);
      changed();
      return removed.taken;
    },

    // Puts back what `remove` took.
    async restore({ entry, versions, contents, words = [] }) {
      const made = await change(ALL_STORES, async (tx) => {
        for (const content of contents) tx.objectStore("contents").put(content);
        for (const record of words) tx.objectStore("words").put(record);
        for (const version of versions) tx.objectStore("versions").put(version);
        tx.objectStore("entries").put(entry);
        // Every text put back is in the index as its store of words has it now.
        const restored = new Map(words.map((record) => [record.hash, record.words]));
        return relist(tx, { put: [entry], words: restored });
      });
      adopt(made);
      changed();
      return entry;
    },

    close() {
      channel?.close();
      db.close();
    },
  };
}
