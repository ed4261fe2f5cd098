// The library kept in a folder of the user's (a git clone, say), in the
// layout of its Export (layout.js): the browser's store stays the section's
// working store and word index, and each sync makes the folder and the
// store agree, entry by entry, against the folder as the last sync left it
// (the base): what changed in the page since is written to the folder, what
// changed in the folder (by git, the console tool or by hand) is read into
// the store. Nothing is written that the page did not change, nor any file
// that the layout does not give to an entry; a file that the page cannot
// read as a whole dump of this maker is named and left alone. Until a
// change is written it stays in the store, and the next sync writes it.
//
// The folder's handle (folder_io.js), the store (store.js), the converter
// and the digest are handed in, so that the same code runs under test.
//
// The base: { entries: { [id]: { path, hash, key, line, name, files } },
// seen: { [path]: { size, modified, hash, skip } } }: for each entry kept in
// the folder, its dump's path and hash, its summary as the store had it
// (key), its line of the list as written or read, its name, and every file
// the layout gives it; for each dump file read, its size, date and hash
// (a file of the same size and date is not read again), `skip` for one
// left alone (damaged, or the bytes of another entry) until it changes.
import { encode } from "../common/codec.js";
import { readFile, removeFile, topFiles, writeFile } from "./folder_io.js";
import { checkDump } from "./import.js";
import { caseless, entryFiles, fileStem, freeStem, MANIFEST, manifestJson, readManifest } from "./layout.js";
import { FULL, kindOf } from "./storage.js";
import { digestOf } from "./store.js";

// The report of a sync (see syncFolder) that did nothing, stopped by `failure` if not null.
export const failedSync = (failure) => ({ read: [], changed: [], removed: [], conflicts: [], written: 0, leftAlone: [],
  duplicates: [], refusal: null, unreadable: null, failure });

// What of an entry's summary its files and its line of the list carry: a
// change of any is written.
export const keyOf = (entry) => JSON.stringify([entry.name, entry.tags, entry.source, entry.added, entry.changed,
  entry.hash, entry.versions]);

const stemOf = (path) => path.replace(/\.syx$/i, "");
const statOf = (file) => ({ size: file.size, modified: file.lastModified });
const sameStat = (seen, file) => seen?.size === file.size && seen.modified === file.lastModified;
// The files a line of the list names.
const pathsOf = (record) => [record.dump, record.text, ...record.versions.flatMap((v) => [v.dump, v.text])]
  .filter(Boolean);
// How many entries are read at once from a folder, and added in one change.
const BATCH = 20;

// Makes the folder `root` and the store agree, from the base `base` (null
// for a folder not synced before: then every entry of either is new to the
// other, and the same bytes on both sides are one entry). Returns { base,
// report }: the base to keep for the next sync and what happened: { read,
// changed, removed (names of the entries new, changed or removed by the
// folder), conflicts (names of those changed on both sides), written (files
// written), leftAlone ([{ name, reason }]), duplicates ([{ file, name }]),
// refusal (the store's words, where it refused to keep more), unreadable
// (why the folder's list cannot be read: then nothing was read or written),
// failure (the error that stopped the writing) }.
export async function syncFolder({ root, store, converter, crypto, base: kept }) {
  // Copied: the base handed in stays as it was whatever happens.
  const copy = (records = {}) => Object.fromEntries(Object.entries(records).map(([key, value]) => [key, { ...value }]));
  const base = { entries: copy(kept?.entries), seen: copy(kept?.seen) };
  const report = failedSync(null);
  const top = await topFiles(root);
  const listFile = await top.get(MANIFEST)?.getFile();
  const listText = listFile ? await listFile.text() : null;
  // The folder's entries by their dump's path: { record, line } (null for a
  // dump the list does not name).
  const folder = new Map();
  if (listText !== null) {
    const read = readManifest(listText);
    if (read.error) return { base: kept, report: { ...report, unreadable: read.error } };
    // (A byte-order mark is gone: the File's text is read without it.)
    const raw = JSON.parse(listText).entries;
    for (const [k, record] of read.entries.entries()) folder.set(record.dump, { record, line: JSON.stringify(raw[k]) });
  }
  const named = new Set([...folder.values()].flatMap(({ record }) => pathsOf(record)));
  for (const name of top.keys()) if (/\.syx$/i.test(name) && !named.has(name)) folder.set(name, {});

  // Each dump's File, read once (null where there is none), and its hash.
  const files = new Map();
  const paths = [...new Set([...folder.keys(), ...Object.values(base.entries).map((b) => b.path)])];
  const got = await Promise.all(paths.map((path) => top.get(path)?.getFile() ?? readFile(root, path)));
  for (const [k, path] of paths.entries()) files.set(path, got[k]);
  const bytesOf = new Map();
  const hashOf = async (path) => {
    const file = files.get(path);
    const seen = base.seen[path];
    if (sameStat(seen, file)) return seen.hash;
    const bytes = new Uint8Array(await file.arrayBuffer());
    bytesOf.set(path, bytes);
    const hash = await digestOf(crypto, bytes);
    base.seen[path] = { ...statOf(file), hash };
    return hash;
  };
  const bytesAt = async (path) => bytesOf.get(path) ?? new Uint8Array(await files.get(path).arrayBuffer());
  // A dump of the folder as the store takes it ({ item }), or { reason } it is left alone.
  const itemOf = async (path, record, fallback) => {
    const bytes = await bytesAt(path);
    const checked = await checkDump(converter, bytes);
    if (checked.reason) return { reason: checked.reason };
    const versions = [];
    for (const version of record?.versions ?? []) {
      const file = await readFile(root, version.dump);
      const old = file && await checkDump(converter, new Uint8Array(await file.arrayBuffer()));
      if (old?.text === undefined) report.leftAlone.push({ name: version.dump, reason: old?.reason ?? "not there" });
      else versions.push({ bytes: new Uint8Array(await file.arrayBuffer()), text: old.text, saved: version.saved });
    }
    const { name, tags, source, added, changed } = record ?? fallback;
    return { item: { bytes, text: checked.text, name, tags, source, added, changed,
      versions: record ? versions : fallback.versions } };
  };

  const list = await store.list();
  const byId = new Map(list.map((entry) => [entry.id, entry]));
  const push = new Set();
  const drop = [];
  // Entries whose change in the page waits to be written: a dump of their
  // bytes new in the folder is taken for theirs (written before a failure),
  // not for an entry of its own.
  const waiting = new Set(list.filter((s) => base.entries[s.id] && keyOf(s) !== base.entries[s.id].key)
    .map((s) => s.hash));

  // ---- The entries the base knows: changed here, there, on both sides, or removed ----
  for (const [key, b] of Object.entries(base.entries)) {
    const id = Number(key);
    const s = byId.get(id);
    const f = folder.get(b.path);
    const storeChanged = !s || keyOf(s) !== b.key;
    const hash = files.get(b.path) ? await hashOf(b.path) : null;
    const lineChanged = !!f?.line && f.line !== b.line;
    if (hash === b.hash && !lineChanged) {
      if (!s) {
        // Deleted in the page: its files go, and its line.
        drop.push(...b.files);
        delete base.entries[id];
      }
      continue;
    }
    if (hash === b.refused && !lineChanged) continue;
    if (hash === null) {
      // Removed from the folder: the entry goes, unless the page changed it since.
      if (!s || !storeChanged) {
        if (s) {
          await store.remove(id);
          report.removed.push(s.name);
        }
        delete base.entries[id];
      }
      continue;
    }
    if (!s) {
      // Deleted in the page but changed in the folder: the change wins, and
      // the folder's dump is taken as an entry of its own below.
      delete base.entries[id];
      continue;
    }
    // The page changed the entry, and the folder its line only, or it has
    // the page's bytes already: the page's change is written.
    if (storeChanged && (hash === b.hash || hash === s.hash)) continue;
    // A dump changed with its line is taken as the line says; without, it
    // keeps the entry's name, tags and versions, changed when its file was.
    const got = await itemOf(b.path, lineChanged ? f.record : null, { ...s, changed: files.get(b.path).lastModified,
      versions: lineChanged ? [] : await store.versions(id) });
    if (got.reason) {
      report.leftAlone.push({ name: b.path, reason: got.reason });
      b.refused = hash;
      continue;
    }
    if (storeChanged) {
      // Changed on both sides: the folder's dump is the newest version, the page's the one before it.
      await store.saveVersion(id, got.item.bytes, got.item.text, files.get(b.path).lastModified);
      report.conflicts.push(s.name);
      base.entries[id] = { ...b, hash };
      continue;
    }
    const entry = await store.replace(id, got.item);
    report.changed.push(entry.name);
    base.entries[id] = { ...b, hash, key: keyOf(entry), line: lineChanged ? f.line : b.line, name: entry.name,
      files: lineChanged ? pathsOf(f.record) : b.files };
    // Its line is written anew where the folder's did not change with it.
    if (!lineChanged) push.add(id);
  }

  // ---- Dumps new in the folder ----
  // (A dump of an entry deleted in the page is no new one: it goes.)
  const known = new Set([...Object.values(base.entries).map((b) => b.path), ...drop]);
  const fresh = [];
  for (const [path, f] of folder) {
    const file = files.get(path);
    if (known.has(path) || !file || (base.seen[path]?.skip && sameStat(base.seen[path], file))) continue;
    if (waiting.has(await hashOf(path))) continue;
    fresh.push({ path, f });
  }
  // In the order of their names, whatever order the folder gives them in.
  fresh.sort((a, b) => (a.path < b.path ? -1 : 1));
  const fallback = (path) => ({ name: stemOf(path), tags: [], source: "the folder", versions: [] });
  for (let k = 0; k < fresh.length && !report.refusal; k += BATCH) {
    const batch = [];
    for (const { path, f } of fresh.slice(k, k + BATCH)) {
      const got = await itemOf(path, f.record, fallback(path));
      if (got.reason) {
        report.leftAlone.push({ name: path, reason: got.reason });
        base.seen[path].skip = true;
      } else batch.push({ path, f, item: got.item });
    }
    let results;
    try {
      results = await store.addMany(batch.map(({ item }) => item));
    } catch (error) {
      if (kindOf(error) !== FULL) throw error;
      // Not kept: the files stay in the folder, and the next sync reads them again.
      report.refusal = { words: error.message, notKept: fresh.length - k };
      break;
    }
    for (const [i, { entry, duplicate }] of results.entries()) {
      const { path, f } = batch[i];
      if (duplicate && base.entries[entry.id]) {
        report.duplicates.push({ file: path, name: entry.name });
        base.seen[path].skip = true;
        continue;
      }
      if (!duplicate) report.read.push(entry.name);
      // An entry the page holds already with these bytes keeps its name and
      // tags, and a dump without a line gets one: both are written (no key).
      base.entries[entry.id] = { path, hash: entry.hash, key: duplicate || !f.line ? null : keyOf(entry), line: f.line,
        name: entry.name, files: f.record ? pathsOf(f.record) : [path] };
    }
  }

  // ---- What the page changed: written to the folder ----
  const next = { entries: { ...base.entries }, seen: { ...base.seen } };
  // The names of the dumps and texts there, which no entry moved or new takes.
  const taken = new Set([...top.keys()].filter((name) => /\.(syx|txt)$/i.test(name))
    .map((name) => caseless(name.slice(0, -4))));
  for (const b of Object.values(next.entries)) taken.add(caseless(stemOf(b.path)));
  const now = new Map((await store.list()).map((entry) => [entry.id, entry]));
  for (const [id, s] of now) if (!next.entries[id] || keyOf(s) !== next.entries[id].key) push.add(id);
  try {
    for (const id of push) {
      const s = now.get(id);
      const b = next.entries[id];
      // Renamed, it moves; a name changed in its case only keeps its files'
      // names, which many systems take for the same names.
      const stem = b && caseless(fileStem(b.name)) === caseless(fileStem(s.name)) ? stemOf(b.path) : stemFor(s, b);
      const [got, versions] = await Promise.all([store.get(id), store.versions(id)]);
      if (!got) continue;
      const made = entryFiles({ entry: got.entry, bytes: got.bytes, text: got.text, versions }, stem);
      const before = new Set(b?.files ?? []);
      for (const [k, file] of made.files.entries()) {
        // A file that is not there is written. One that is there is left as
        // it is (one new to the entry is the user's, or its own left by a
        // failure), but for the entry's own dump and text when its dump
        // changed: its versions are kept as they were.
        const write = (before.has(file.name) && k < 2 && b.hash !== got.entry.hash) ||
          !(await exists(root, file.name));
        if (!write) continue;
        const written = await writeFile(root, file.name, file.bytes);
        report.written++;
        if (k === 0) next.seen[file.name] = { ...statOf(written), hash: got.entry.hash };
      }
      const names = made.files.map((file) => file.name);
      drop.push(...before);
      next.entries[id] = { path: names[0], hash: got.entry.hash, key: keyOf(got.entry), line: JSON.stringify(made.record),
        name: got.entry.name, files: names };
    }
    const lines = Object.values(next.entries).filter((b) => b.line).sort((a, b) => (a.path < b.path ? -1 : 1))
      .map((b) => JSON.parse(b.line));
    const text = manifestJson(lines);
    if (text !== listText) {
      await writeFile(root, MANIFEST, encode(text, "\n"));
      report.written++;
    }
  } catch (error) {
    // What was not written stays in the store: the next sync writes it.
    return { base, report: { ...report, failure: error } };
  }
  // The files the entries had and have no more, once the list names them no more.
  const held = new Set(Object.values(next.entries).flatMap((b) => b.files.map(caseless)));
  for (const path of new Set(drop)) {
    if (held.has(caseless(path))) continue;
    await removeFile(root, path).catch(() => {});
    delete next.seen[path];
  }
  // Only the files there are remembered.
  for (const path of Object.keys(next.seen)) if (!files.get(path) && !held.has(caseless(path))) delete next.seen[path];
  return { base: next, report };

  // The stem of the entry `s` moved or new (`b` what the base knew of it): a
  // dump of its name that is there with its bytes is its own; else the
  // first stem of its name that no other entry or dump of the folder takes.
  function stemFor(s, b) {
    const own = fileStem(s.name);
    if (next.seen[`${own}.syx`]?.hash === s.hash) return own;
    return freeStem(s.name, taken);
  }
}

const exists = async (root, path) => (await readFile(root, path)) !== null;

// ---- The page's words ----

const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;
const quoted = (names) => names.map((name) => `"${name}"`).join(", ");

// Why the folder `name` could not be written, from the browser's error.
export function failureWords(error, name) {
  const why = { NotFoundError: "is not there any more (moved or deleted)",
    NoModificationAllowedError: "cannot be written (it is read-only)",
    NotAllowedError: "cannot be written (the browser does not allow it)",
    QuotaExceededError: "is full (its disk has no room left)" }[error.name];
  return `The folder "${name}" ${why ?? `could not be written (${error.message || error})`}: what was not written ` +
    "there is kept in this browser, and written once the folder can be reached again.";
}

// What a sync's report (syncFolder) says, for the folder `name`: "" when nothing happened.
export function syncSummary(report, name) {
  if (report.unreadable) {
    return `The folder's list ${MANIFEST} cannot be read (${report.unreadable}): nothing is read from the folder ` +
      "or written there until it can, and changes are kept in this browser meanwhile. Mend the file, or finish " +
      "the merge in git.";
  }
  const parts = [];
  const { read, changed, removed } = report;
  const counts = [[read, "new"], [changed, "changed"], [removed, "removed"]].filter(([names]) => names.length)
    .map(([names, what]) => `${names.length} ${what} (${quoted(names.slice(0, 3))}${names.length > 3 ? " ..." : ""})`);
  if (counts.length) parts.push(`From the folder "${name}": ${counts.join(", ")}.`);
  for (const entry of report.conflicts) {
    parts.push(`"${entry}" was changed both here and in the folder: the folder's dump is its newest version, and ` +
      "this page's is kept as the version before it.");
  }
  if (report.leftAlone.length) {
    parts.push(`Left alone in the folder: ${report.leftAlone.map((file) => `${file.name} (${file.reason})`)
      .join(", ")}.`);
  }
  if (report.duplicates.length) {
    parts.push(`Already in the library, kept once: ${report.duplicates.map((d) => `${d.file} (as "${d.name}")`)
      .join(", ")}.`);
  }
  if (report.refusal) {
    parts.push(`${plural(report.refusal.notKept, "dump")} of the folder not kept: ${report.refusal.words}. Delete ` +
      "entries or free space on the disk: they are read again then.");
  }
  if (report.failure) parts.push(failureWords(report.failure, name));
  return parts.join(" ");
}

// `store` as the section uses it, each of its changes told to `changed()`
// once made: the folder's sync follows the page's changes.
export function mirrored(store, changed) {
  const told = (method) => async (...args) => {
    const result = await store[method](...args);
    changed();
    return result;
  };
  return { ...store, addMany: told("addMany"), update: told("update"), saveVersion: told("saveVersion"),
    remove: told("remove"), restore: told("restore"), replace: told("replace"),
    add(bytes, options) {
      return this.addMany([{ ...options, bytes }]).then((results) => results[0]);
    } };
}
