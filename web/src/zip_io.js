// ZIP files of the library, written and read by fflate a file at a time,
// with a pause for the page between pieces: a large library never holds
// the page still for long. (fflate's own workers are not used: the page's
// security policy lets no script start a worker from a blob.)
import { Unzip, UnzipInflate, unzipSync, Zip, ZipDeflate, ZipPassThrough } from "fflate";
import { yieldToPage } from "./pace.js";

// How much work between two pauses.
const SLICE_BYTES = 1 << 20;

// A ZIP written a file at a time: `add(file)` takes { name, bytes, mtime,
// level } and resolves when the page may go on (it pauses for the page after
// each megabyte); `finish()` gives the ZIP as one Uint8Array. A file of level
// 0 is stored as it is: dumps gain little from deflating and cost the most
// time; the others are deflated at `level` (1 when not given, the fastest:
// texts of dumps shrink well at any level).
export function zipWriter() {
  const chunks = [];
  let failure = null;
  const zip = new Zip((error, chunk) => {
    if (error) failure = error;
    else chunks.push(chunk);
  });
  let since = 0;
  return {
    async add(file) {
      const level = file.level ?? 1;
      const entry = level === 0 ? new ZipPassThrough(file.name) : new ZipDeflate(file.name, { level });
      entry.mtime = file.mtime ?? Date.now();
      zip.add(entry);
      entry.push(file.bytes, true);
      since += file.bytes.length;
      if (since >= SLICE_BYTES) {
        since = 0;
        await yieldToPage();
      }
      if (failure) throw failure;
    },
    finish() {
      zip.end();
      if (failure) throw failure;
      const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      let at = 0;
      for (const chunk of chunks) {
        out.set(chunk, at);
        at += chunk.length;
      }
      return out;
    },
  };
}

// A ZIP of `files` ({ name, bytes, mtime, level }), as one Uint8Array.
export async function zipFiles(files) {
  const writer = zipWriter();
  for (const file of files) await writer.add(file);
  return writer.finish();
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
      const data = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      let at = 0;
      for (const c of chunks) {
        data.set(c, at);
        at += c.length;
      }
      if (!entry.name.endsWith("/")) files.push({ name: entry.name, bytes: data });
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
