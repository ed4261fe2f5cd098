// The library's ZIP worker: the ZIP files of the library made and read off
// the page's thread. A request { pack } reads entries from the browser's
// database and makes their files ready (layout.js, zip_io.js); { join }
// puts a ZIP together of files made ready and the list of the entries;
// { unzip } reads the files of a ZIP a few megabytes at a time; { close }
// forgets a ZIP being read. Every request is answered with its `id` and a
// status: 0, or 1 with `error`, the reason.
import { encode } from "../common/codec.js";
import { DATABASE, getEntriesWithVersions, openDatabase } from "./database.js";
import { entryFiles, MANIFEST, manifestJson } from "./layout.js";
import { joined } from "../common/bytes.js";
import { packFile, zipJoiner, zipReader } from "./zip_io.js";

// The files of the entries `entries` ({ id, file }: the stem of its names),
// read here from the database, dumps stored and texts deflated, and each
// entry's line of the list (null for an entry deleted meanwhile). The page
// asks several workers at once, and its thread neither reads nor copies a dump.
let library = null;
async function pack(entries) {
  // Opened again once closed under the worker (the library deleted, or
  // taken by a newer page, which the opening then says).
  library ??= openDatabase(self.indexedDB, DATABASE, { onClosed: () => { library = null; } });
  const db = await library.catch((error) => {
    library = null;
    throw error;
  });
  const got = await getEntriesWithVersions(db, entries.map((entry) => entry.id));
  const files = [];
  const records = [];
  for (const [k, one] of got.entries()) {
    if (!one) {
      records.push(null);
      continue;
    }
    const made = entryFiles(one, entries[k].file);
    const times = [one.entry.changed, one.entry.changed, ...one.versions.flatMap((v) => [v.saved, v.saved])];
    for (const [f, file] of made.files.entries()) {
      files.push(await packFile({ name: file.name, bytes: file.bytes, mtime: times[f] ?? Date.now(), level: file.text ? 1 : 0 }));
    }
    records.push(made.record);
  }
  return { files, records };
}

// The ZIP of `files` made ready by pack, the list of `records` first.
async function join({ files, records }) {
  const joiner = zipJoiner();
  const list = await packFile({ name: MANIFEST, bytes: encode(manifestJson(records), "\n") });
  const pieces = [...joiner.add([list]), ...joiner.add(files), ...joiner.end()];
  // One piece makes a Blob far sooner than thousands of small ones.
  return { zip: new Blob([joined(pieces)], { type: "application/zip" }) };
}

// The ZIPs being read, by the page's token for each.
const readers = new Map();
async function unzip({ unzip: token, file }) {
  if (file) readers.set(token, zipReader(file));
  const reader = readers.get(token);
  if (!reader) throw new Error("the ZIP is no longer being read");
  const got = await reader.next();
  if (got.done) readers.delete(token);
  return got;
}

// The buffers of the bytes in `files`, to hand over: a view of a larger
// buffer is copied first.
function handed(files, field) {
  for (const file of files) if (file[field] && file[field].byteLength !== file[field].buffer.byteLength) file[field] = file[field].slice();
  return [...new Set(files.filter((file) => file[field]).map((file) => file[field].buffer))];
}

onmessage = async ({ data: request }) => {
  try {
    if (request.pack) {
      const made = await pack(request.pack);
      postMessage({ id: request.id, status: 0, ...made }, handed(made.files, "data"));
    } else if (request.join) {
      postMessage({ id: request.id, status: 0, ...await join(request.join) });
    } else if (request.unzip) {
      const got = await unzip(request);
      postMessage({ id: request.id, status: 0, ...got }, handed(got.files, "bytes"));
    } else if (request.close) {
      readers.delete(request.close);
      postMessage({ id: request.id, status: 0 });
    }
  } catch (error) {
    // A ZIP that failed is read no more (no other request has a token).
    readers.delete(request.unzip);
    postMessage({ id: request.id, status: 1, error: error.message || String(error) });
  }
};
