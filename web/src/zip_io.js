// ZIP files of the library, written and read by fflate a file at a time,
// with a pause for the page between pieces: a large library never holds
// the page still for long. (fflate's own workers are not used: the page's
// security policy lets no script start a worker from a blob.)
import { Unzip, UnzipInflate, Zip, ZipDeflate } from "fflate";

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));
// How much work between two pauses.
const SLICE_BYTES = 1 << 20;

// A ZIP of `files` ({ name, bytes }), as one Uint8Array.
export async function zipFiles(files) {
  const chunks = [];
  let failure = null;
  const zip = new Zip((error, chunk) => {
    if (error) failure = error;
    else chunks.push(chunk);
  });
  let since = 0;
  for (const file of files) {
    const entry = new ZipDeflate(file.name, { level: 6 });
    entry.mtime = file.mtime ?? Date.now();
    zip.add(entry);
    entry.push(file.bytes, true);
    since += file.bytes.length;
    if (since >= SLICE_BYTES) {
      since = 0;
      await pause();
    }
    if (failure) throw failure;
  }
  zip.end();
  if (failure) throw failure;
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

// The files of the ZIP `bytes`: [{ name, bytes }], folders left out.
export async function unzipFiles(bytes) {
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
    await pause();
  }
  if (bytes.length === 0) throw new Error("the file is empty");
  return files;
}
