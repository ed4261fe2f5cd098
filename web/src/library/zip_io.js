// ZIP files of the library. Written as files made ready one by one
// (deflated wherever the caller likes) and then put together, each file's
// sizes and CRC in its own header, so that a ZIP cut short can still be read
// up to the cut. Read a few megabytes at a time from a Blob, each file
// refused by its name once it would unpack to more than a limit, whatever
// its header claims: the inflate stops at the limit. Deflate and inflate are
// the browser's own (CompressionStream, DecompressionStream). This runs in
// the library's ZIP worker (zip_worker.js), off the page's thread.
import { joined } from "../common/bytes.js";

// The most one file of an import may hold: dumps are kilobytes to a few megabytes.
export const FILE_LIMIT = 16 * 1024 * 1024;

// The CRC-32 that a ZIP keeps of each file, eight bytes at a step: table k
// holds what a byte does to the CRC when k more bytes follow it. Made at the
// first use: a script that only names this module's limits makes none.
let CRC_TABLES = null;
function crcTables() {
  const tables = new Int32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    for (let k = 1; k < 8; k++) {
      const c = tables[(k - 1) * 256 + n];
      tables[k * 256 + n] = tables[c & 0xff] ^ (c >>> 8);
    }
  }
  return tables;
}
export function crc32(bytes) {
  CRC_TABLES ??= crcTables();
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

// `bytes` deflated as a ZIP holds them (raw deflate).
async function deflated(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A file ({ name, bytes, mtime, level }) made ready for a ZIP: { name, mtime,
// level, size, crc, data }, its data deflated at any `level` but 0 (the
// browser's deflate has one level; texts of dumps shrink well at any), or as
// it is at level 0 (dumps gain little and cost the most time). This is the slow part of writing a ZIP, and runs wherever
// it is called: several workers may each make some of a ZIP's files ready.
export async function packFile({ name, bytes, mtime = Date.now(), level = 1 }) {
  const data = level === 0 ? bytes : await deflated(bytes);
  return { name, mtime, level, size: bytes.length, crc: crc32(bytes), data };
}

const LOCAL = 0x04034b50;
const CENTRAL = 0x02014b50;
const END = 0x06054b50;
// Bit 11 of a file's flags: its name is UTF-8. Bit 0: it is encrypted. Bit 3:
// its sizes and CRC follow its data instead of standing in its header.
const UTF8_NAME = 0x800;
const ENCRYPTED = 0x1;
const SIZES_AFTER = 0x8;

// A time as MS-DOS keeps it in a ZIP (local time, two-second steps, 1980 to 2107).
function dosTime(mtime) {
  const date = new Date(mtime);
  const year = Math.min(2107, Math.max(1980, date.getFullYear()));
  return [(date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate()];
}

// The header of a file: the local one (30 bytes and the name) or, with
// `offset`, its record in the directory (46 bytes and the name).
function header(file, name, offset) {
  const central = offset !== undefined;
  const bytes = new Uint8Array((central ? 46 : 30) + name.length);
  const view = new DataView(bytes.buffer);
  const [time, date] = dosTime(file.mtime);
  let at = 0;
  const put16 = (value) => { view.setUint16(at, value, true); at += 2; };
  const put32 = (value) => { view.setUint32(at, value, true); at += 4; };
  put32(central ? CENTRAL : LOCAL);
  if (central) put16(20);
  put16(20);
  put16(name.length !== file.name.length ? UTF8_NAME : 0);
  put16(file.level === 0 ? 0 : 8);
  put16(time);
  put16(date);
  put32(file.crc);
  put32(file.data.length);
  put32(file.size);
  put16(name.length);
  put16(0);
  if (central) {
    // No comment, disk 0, no attributes, where its local header starts.
    for (let k = 0; k < 3; k++) put16(0);
    put32(0);
    put32(offset);
  }
  bytes.set(name, at);
  return bytes;
}

// A ZIP put together from files made ready by packFile, some at a time, in
// order: `add(files)` gives the pieces of the ZIP those files make, `end()`
// the last ones (its directory). A Blob of all the pieces in order is the
// ZIP; only headers are made here. A ZIP holds at most 65,535 files and
// 4 GiB (beyond, it needs extensions that this one does not write).
export function zipJoiner() {
  const directory = [];
  let offset = 0;
  const tooLarge = () => new Error("the ZIP would hold more than 65,535 files or 4 GiB, the most a plain ZIP holds");
  return {
    add(files) {
      const pieces = [];
      for (const file of files) {
        const name = new TextEncoder().encode(file.name);
        const local = header(file, name);
        directory.push(header(file, name, offset));
        offset += local.length + file.data.length;
        if (offset > 0xffffffff || directory.length > 0xffff) throw tooLarge();
        pieces.push(local, file.data);
      }
      return pieces;
    },
    end() {
      const end = new Uint8Array(22);
      const view = new DataView(end.buffer);
      const size = directory.reduce((n, record) => n + record.length, 0);
      if (offset + size > 0xffffffff) throw tooLarge();
      view.setUint32(0, END, true);
      view.setUint16(8, directory.length, true);
      view.setUint16(10, directory.length, true);
      view.setUint32(12, size, true);
      view.setUint32(16, offset, true);
      return [...directory, end];
    },
  };
}

// A ZIP of `files` ({ name, bytes, mtime, level }), as one Uint8Array.
export async function zipFiles(files) {
  const joiner = zipJoiner();
  const blob = new Blob([...joiner.add(await Promise.all(files.map(packFile))), ...joiner.end()]);
  return new Uint8Array(await blob.arrayBuffer());
}

// Why a file of a ZIP is not taken (each said after its name).
export const REFUSED = {
  tooLarge: `over ${FILE_LIMIT / 1024 / 1024} MiB, the most one file may hold`,
  damaged: "damaged in the ZIP",
  encrypted: "encrypted",
  method: "packed in a way the page does not read",
};

// A ZIP's file name: UTF-8 where its flag says so or where it is valid UTF-8,
// else one byte a letter (as the ZIPs of old tools have it).
function nameOf(bytes) {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return String.fromCharCode(...bytes);
  }
}

// How much of a ZIP is read at once, and how much of it is inflated at once:
// a small piece, as a piece of a megabyte may inflate a thousand times.
const CHUNK = 1 << 20;
const PIECE = 1 << 14;
const WINDOW = 4 << 20;

// The files of the ZIP `blob`, read a few at a time: `next(budget)` reads
// files until their bytes reach `budget` and gives { files, done, cut,
// read }: `files` as { name, bytes } or { name, refused } (a reason of
// REFUSED); folders left out; `read` the bytes of the ZIP read so far. Read
// by the ZIP's directory; where there is none (cut short, say), from the
// start by each file's own header, up to the cut: `cut` then says where it
// is ({ at, after }: the file it cut, or null between files, and how many
// files came before). Rejects, with the reason, a file that is no ZIP at all.
export function zipReader(blob, { limit = FILE_LIMIT } = {}) {
  const size = blob.size;
  // The ZIP is read a window of some megabytes at a time: a read of each
  // file's header and data by itself took most of an import's time. Each
  // read gives bytes of their own.
  let window = { at: 0, bytes: new Uint8Array(0) };
  const readAt = async (at, length) => {
    const end = Math.min(size, at + length);
    if (at < window.at || end > window.at + window.bytes.length) {
      const wanted = Math.max(length, WINDOW);
      window = { at, bytes: new Uint8Array(await blob.slice(at, at + wanted).arrayBuffer()) };
    }
    return window.bytes.slice(at - window.at, end - window.at);
  };
  let opened = null;
  let read = 0;

  // The files the directory lists, or null when there is no whole one.
  async function directory() {
    const tail = await readAt(Math.max(0, size - 0xffff - 22), 0xffff + 22);
    const tailView = new DataView(tail.buffer);
    let end = -1;
    for (let at = tail.length - 22; at >= 0 && end < 0; at--) {
      if (tailView.getUint32(at, true) === END && at + 22 + tailView.getUint16(at + 20, true) === tail.length) end = at;
    }
    if (end < 0) return null;
    const count = tailView.getUint16(end + 10, true);
    const length = tailView.getUint32(end + 12, true);
    const start = tailView.getUint32(end + 16, true);
    if (start + length > size - tail.length + end) return null;
    const records = await readAt(start, length);
    const view = new DataView(records.buffer);
    const files = [];
    for (let at = 0, k = 0; k < count; k++) {
      if (at + 46 > records.length || view.getUint32(at, true) !== CENTRAL) return null;
      const nameLength = view.getUint16(at + 28, true);
      files.push({ flags: view.getUint16(at + 8, true), method: view.getUint16(at + 10, true),
        crc: view.getUint32(at + 16, true), packed: view.getUint32(at + 20, true), size: view.getUint32(at + 24, true),
        name: nameOf(records.subarray(at + 46, at + 46 + nameLength)), offset: view.getUint32(at + 42, true) });
      at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    }
    return files;
  }

  // The `packed` bytes at `at` inflated ({ bytes }), or { refused }: the
  // inflate is stopped once it passes the limit, and no more of the ZIP read.
  async function inflate(at, packed) {
    const stream = new DecompressionStream("deflate-raw");
    const writer = stream.writable.getWriter();
    const output = stream.readable.getReader();
    const fed = (async () => {
      for (let from = 0; from < packed; from += CHUNK) {
        const chunk = await readAt(at + from, Math.min(CHUNK, packed - from));
        read = at + from + chunk.length;
        if (chunk.length === 0) throw new Error("the ZIP ends in the file's data");
        for (let k = 0; k < chunk.length; k += PIECE) await writer.write(chunk.subarray(k, k + PIECE));
      }
      await writer.close();
    })();
    fed.catch(() => {});
    const pieces = [];
    let unpacked = 0;
    try {
      for (let got = await output.read(); !got.done; got = await output.read()) {
        unpacked += got.value.length;
        if (unpacked > limit) {
          output.cancel().catch(() => {});
          return { refused: REFUSED.tooLarge };
        }
        pieces.push(got.value);
      }
      await fed;
    } catch {
      writer.abort().catch(() => {});
      return { refused: REFUSED.damaged };
    }
    return { bytes: joined(pieces) };
  }

  // The bytes of `file` whose data starts at `at`, or its reason for refusal.
  async function unpack(file, at) {
    if (file.flags & ENCRYPTED) return { refused: REFUSED.encrypted };
    if (file.method !== 0 && file.method !== 8) return { refused: REFUSED.method };
    if (file.size > limit || (file.method === 0 && file.packed > limit)) return { refused: REFUSED.tooLarge };
    let bytes;
    if (file.method === 0) {
      bytes = await readAt(at, file.packed);
      read = at + file.packed;
      if (bytes.length !== file.packed) return { refused: REFUSED.damaged };
    } else {
      const inflated = await inflate(at, file.packed);
      if (inflated.refused) return inflated;
      bytes = inflated.bytes;
    }
    if (bytes.length !== file.size || crc32(bytes) !== file.crc) return { refused: REFUSED.damaged };
    return { bytes };
  }

  async function open() {
    if (size === 0) throw new Error("the file is empty");
    const listed = await directory();
    return { listed, next: 0, at: 0, count: 0, done: false, cut: null };
  }

  // The next file by the directory: { name, ... } or null at the end.
  async function nextListed(state) {
    const file = state.listed[state.next++];
    if (!file) return null;
    const local = await readAt(file.offset, 30);
    if (local.length < 30 || new DataView(local.buffer).getUint32(0, true) !== LOCAL) {
      return { name: file.name, refused: REFUSED.damaged };
    }
    const view = new DataView(local.buffer);
    const at = file.offset + 30 + view.getUint16(26, true) + view.getUint16(28, true);
    return { name: file.name, ...await unpack(file, at) };
  }

  // The next file by the headers from the start, or null at the end or the
  // cut (said in state.cut).
  async function nextHeaded(state) {
    const local = await readAt(state.at, 30);
    const view = new DataView(local.buffer);
    const signature = local.length >= 4 ? view.getUint32(0, true) : 0;
    if (signature !== LOCAL) {
      if (state.count === 0 && signature !== CENTRAL) throw new Error("the file is no ZIP");
      // The files end where their directory starts, or where the ZIP was cut.
      state.cut = { at: null, after: state.count };
      return null;
    }
    const cutHere = (name) => {
      state.cut = { at: name, after: state.count };
      return null;
    };
    if (local.length < 30) return cutHere(null);
    const nameLength = view.getUint16(26, true);
    const nameBytes = await readAt(state.at + 30, nameLength);
    const name = nameOf(nameBytes);
    if (nameBytes.length < nameLength) return cutHere(null);
    const file = { flags: view.getUint16(6, true), method: view.getUint16(8, true), crc: view.getUint32(14, true),
      packed: view.getUint32(18, true), size: view.getUint32(22, true), name };
    const at = state.at + 30 + nameLength + view.getUint16(28, true);
    // Sizes that follow the data can be told only by the directory.
    if (file.flags & SIZES_AFTER || at + file.packed > size) return cutHere(name);
    state.at = at + file.packed;
    return { name, ...await unpack(file, at) };
  }

  return {
    async next(budget = 8 << 20) {
      opened ??= open();
      const state = await opened;
      const files = [];
      let taken = 0;
      while (!state.done && taken < budget) {
        const file = state.listed ? await nextListed(state) : await nextHeaded(state);
        if (file === null) {
          state.done = true;
          break;
        }
        state.count++;
        if (file.name.endsWith("/")) continue;
        files.push(file);
        taken += file.bytes?.length ?? 0;
      }
      return { files, done: state.done, cut: state.cut, read: state.done ? size : read };
    },
  };
}

// Every file of the ZIP `blob`, as zipReader gives them: { files, cut }.
export async function unzipFiles(blob, options) {
  const reader = zipReader(blob, options);
  const files = [];
  for (;;) {
    const got = await reader.next();
    files.push(...got.files);
    if (got.done) return { files, cut: got.cut };
  }
}
