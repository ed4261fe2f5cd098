// ZIP files of the library, written and read by fflate: written as files
// made ready one by one (deflated, wherever the caller likes) and then put
// together; read a megabyte of files at a time, with a pause for the page
// between: a large library never holds the page still for long. (fflate's
// own workers are not used: the page's security policy lets no script start
// a worker from a blob.)
import { deflateSync, Unzip, UnzipInflate, unzipSync, Zip } from "fflate";
import { yieldToPage } from "../common/pace.js";

// How much work between two pauses.
const SLICE_BYTES = 1 << 20;

// The CRC-32 that a ZIP keeps of each file, eight bytes at a step: table k
// holds what a byte does to the CRC when k more bytes follow it.
const CRC_TABLES = new Int32Array(8 * 256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  CRC_TABLES[n] = c;
}
for (let n = 0; n < 256; n++) {
  for (let k = 1; k < 8; k++) {
    const c = CRC_TABLES[(k - 1) * 256 + n];
    CRC_TABLES[k * 256 + n] = CRC_TABLES[c & 0xff] ^ (c >>> 8);
  }
}
export function crc32(bytes) {
  const t = CRC_TABLES;
  let crc = -1;
  let i = 0;
  for (const whole = bytes.length & ~7; i < whole; i += 8) {
    const a = crc ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
    crc = t[1792 + (a & 0xff)] ^ t[1536 + ((a >>> 8) & 0xff)] ^ t[1280 + ((a >>> 16) & 0xff)] ^ t[1024 + (a >>> 24)] ^
      t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < bytes.length; i++) crc = t[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

// A file ({ name, bytes, mtime, level }) made ready for a ZIP: { name, mtime,
// level, size, crc, data }, its data deflated at `level` (1 when not given,
// the fastest: texts of dumps shrink well at any level), or as it is at
// level 0 (dumps gain little and cost the most time). This is the slow part
// of writing a ZIP, and runs wherever it is called: several workers may
// each make some of a ZIP's files ready.
export function packFile({ name, bytes, mtime = Date.now(), level = 1 }) {
  const data = level === 0 ? bytes : deflateSync(bytes, { level });
  return { name, mtime, level, size: bytes.length, crc: crc32(bytes), data };
}

// The pieces `pieces` (Uint8Arrays) as one.
export function joined(pieces) {
  const bytes = new Uint8Array(pieces.reduce((n, piece) => n + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// A ZIP put together from files made ready by packFile, some at a time, in
// order: `add(files)` gives the pieces of the ZIP those files make, `end()`
// the last ones (its directory). A Blob of all the pieces in order is the
// ZIP; only headers are made here.
export function zipJoiner() {
  let pieces = [];
  let failure = null;
  const zip = new Zip((error, piece) => {
    if (error) failure = error;
    else pieces.push(piece);
  });
  const taken = () => {
    if (failure) throw failure;
    const made = pieces;
    pieces = [];
    return made;
  };
  return {
    add(files) {
      for (const file of files) {
        const entry = { filename: file.name, size: file.size, crc: file.crc, compression: file.level === 0 ? 0 : 8,
          mtime: file.mtime };
        zip.add(entry);
        entry.ondata(null, file.data, true);
      }
      return taken();
    },
    end() {
      zip.end();
      return taken();
    },
  };
}

// A ZIP of `files` ({ name, bytes, mtime, level }), as one Uint8Array.
export async function zipFiles(files) {
  const joiner = zipJoiner();
  const blob = new Blob([...joiner.add(files.map(packFile)), ...joiner.end()]);
  return new Uint8Array(await blob.arrayBuffer());
}

// The files of the ZIP `bytes`: [{ name, bytes }], folders left out. Read
// by its directory, a megabyte of files at a time: each file is inflated
// into a buffer of its known size, far faster than a stream that grows its
// buffer as it goes. A ZIP whose directory cannot be read (cut short, say)
// is read as a stream, which takes what its files' own headers tell.
export async function unzipFiles(bytes) {
  if (bytes.length === 0) throw new Error("the file is empty");
  let sizes;
  try {
    sizes = [];
    // Only the directory is read: no file is taken.
    unzipSync(bytes, { filter: (file) => {
      sizes.push(file.originalSize);
      return false;
    } });
  } catch {
    return unzipStreamed(bytes);
  }
  const files = [];
  try {
    for (let from = 0; from < sizes.length;) {
      let to = from;
      for (let size = 0; to < sizes.length && (to === from || size + sizes[to] <= SLICE_BYTES); to++) size += sizes[to];
      let k = 0;
      const batch = unzipSync(bytes, { filter: () => {
        const at = k++;
        return at >= from && at < to;
      } });
      for (const [name, data] of Object.entries(batch)) if (!name.endsWith("/")) files.push({ name, bytes: data });
      from = to;
      await yieldToPage();
    }
  } catch {
    return unzipStreamed(bytes);
  }
  return files;
}

// The files of the ZIP `bytes` read as a stream, from the start.
async function unzipStreamed(bytes) {
  const files = [];
  let failure = null;
  const unzip = new Unzip((entry) => {
    const chunks = [];
    entry.ondata = (error, chunk, final) => {
      if (error) {
        failure = error;
        return;
      }
      chunks.push(chunk);
      if (!final) return;
      if (!entry.name.endsWith("/")) files.push({ name: entry.name, bytes: joined(chunks) });
    };
    entry.start();
  });
  unzip.register(UnzipInflate);
  // A slice of the ZIP is inflated at once: a small one, as a megabyte of
  // texts alike may have shrunk forty times.
  const slice = SLICE_BYTES / 16;
  for (let at = 0; at < bytes.length; at += slice) {
    unzip.push(bytes.subarray(at, Math.min(bytes.length, at + slice)), at + slice >= bytes.length);
    if (failure) throw failure;
    await yieldToPage();
  }
  if (bytes.length === 0) throw new Error("the file is empty");
  // Not one file's header: no ZIP at all (an empty ZIP has its directory, read above).
  if (files.length === 0) throw new Error("the file is no ZIP");
  return files;
}
