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
// times sooner than a record for each entry.
//
// The database and the digest are handed in (the browser's indexedDB and
// crypto, or stand-ins under test), so this module runs the same in node.

const DATABASE = "dumpline-library";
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

// Whether `entry` answers `query`: every word of the query is part of its
// name, a tag, or a word of its text.
export function matches(entry, query) {
  const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (terms.length === 0) return true;
  const haystack = `${entry.name.toLowerCase()} ${entry.tags.join(" ").toLowerCase()} ${entry.words}`;
  return terms.every((term) => haystack.includes(term));
}

// Entries sorted by name (as people sort, "Preset 9" before "Preset 10")
// or by date, newest first.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
export function sortEntries(entries, by) {
  const sorted = [...entries];
  if (by === "date") sorted.sort((a, b) => b.added - a.added || b.id - a.id);
  else sorted.sort((a, b) => collator.compare(a.name, b.name) || a.id - b.id);
  return sorted;
}

// A request's result as a promise.
const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// A transaction's end as a promise: resolved when it has committed.
const committed = (transaction) => new Promise((resolve, reject) => {
  transaction.oncomplete = () => resolve();
  transaction.onerror = () => reject(transaction.error);
  transaction.onabort = () => reject(transaction.error ?? new Error("the library's change was cancelled"));
});

function openDatabase(indexedDB, name) {
  const request = indexedDB.open(name, 3);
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
      // A library of the first version kept the words in each entry: they move out.
      if (oldVersion >= 1) {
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
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error("another tab holds an older library open"));
  });
}

// Opens the library. `indexedDB` and `crypto` as the browser has them;
// `onChange()` hears when another tab (or another library object) changed it;
// `readAhead`, for a page that shows the list, reads the list at once, as the
// first list() will want it.
// Rejects when the browser keeps no database here.
export async function openLibrary({ indexedDB, crypto, name = DATABASE, onChange = () => {}, readAhead = false }) {
  if (!indexedDB) throw new Error("this browser keeps no database for the page here");
  const db = await openDatabase(indexedDB, name);
  // A newer page that must change the database's form waits for every
  // connection to close: this one gives way (and its later requests fail,
  // saying so, until the page is reloaded).
  db.onversionchange = () => db.close();
  // Read ahead: the list as it was at the opening. A change since, here or
  // in another tab, makes it stale.
  let firstList = null;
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

  // Puts the summaries `put` in the record of all entries and takes the
  // entries `drop` (ids) out of it, in the transaction `tx` that changed them.
  async function relist(tx, { put = [], drop = [] }) {
    const lists = tx.objectStore("lists");
    // Not there only if lost: then made anew of the entries as they are now.
    const list = (await done(lists.get("entries"))) ?? (await done(tx.objectStore("entries").getAll()));
    const changed = new Set([...drop, ...put.map((entry) => entry.id)]);
    lists.put([...list.filter((entry) => !changed.has(entry.id)), ...put], "entries");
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
      try {
        for (const [k, { bytes, name, text = "", source = "", tags = [], added = Date.now() }] of items.entries()) {
          const hash = hashes[k];
          const existing = await done(entries.index("hash").get(hash));
          if (existing) {
            results.push({ entry: existing, duplicate: true });
            continue;
          }
          tx.objectStore("contents").put({ hash, bytes: bytes.slice(), text });
          tx.objectStore("words").put({ hash, words: wordsOf(text) });
          const entry = { name, added, changed: added, source, tags: [...tags], hash, size: bytes.length, versions: 0 };
          entry.id = await done(entries.add(entry));
          results.push({ entry, duplicate: false });
        }
        const added = results.filter((result) => !result.duplicate).map((result) => ({ ...result.entry }));
        if (added.length) await relist(tx, { put: added });
      } catch (error) {
        // All of them or none: a transaction left alone would keep those put before the failure.
        end.catch(() => {});
        tx.abort();
        throw error;
      }
      await end;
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
    // for one that is gone), read in one transaction, every request made at
    // once: for many entries, far faster than one get() after another.
    async getMany(ids) {
      const tx = transaction(["entries", "contents"]);
      const entries = tx.objectStore("entries");
      const contents = tx.objectStore("contents");
      return Promise.all(ids.map(async (id) => {
        const entry = await done(entries.get(id));
        if (!entry) return null;
        const content = await done(contents.get(entry.hash));
        return { entry, bytes: content.bytes, text: content.text };
      }));
    },

    // All entries, without their bytes or words, sorted by "name" or "date".
    async list(by = "name") {
      const first = firstList;
      firstList = null;
      const early = await first?.catch(() => null);
      if (early) return sortEntries(early, by);
      const tx = transaction(["lists", "entries"]);
      const list = (await done(tx.objectStore("lists").get("entries"))) ?? (await done(tx.objectStore("entries").getAll()));
      return sortEntries(list, by);
    },

    // The words of the texts of `hashes` (all when not given), as a Map by hash.
    async words(hashes = null) {
      const store = transaction(["words"]).objectStore("words");
      const records = hashes ? await Promise.all(hashes.map((hash) => done(store.get(hash))))
        : await done(store.getAll());
      return new Map(records.filter(Boolean).map((record) => [record.hash, record.words]));
    },

    // The entries that answer `query`, with their words, sorted by "name" or "date".
    async search(query, by = "name") {
      const [entries, words] = await Promise.all([this.list(by), this.words()]);
      for (const entry of entries) entry.words = words.get(entry.hash) ?? "";
      return entries.filter((entry) => matches(entry, query));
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
      await relist(tx, { put: [entry] });
      await end;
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
      await relist(tx, { drop: [id] });
      await dropUnused(tx, hashes);
      await end;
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
      await relist(tx, { put: [entry] });
      await end;
      changed();
      return entry;
    },

    close() {
      channel?.close();
      db.close();
    },
  };
}
