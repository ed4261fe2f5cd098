// The library's ZIP files: what is written is read back byte for byte, the
// dumps stored and the texts deflated, whatever the number and size of the
// files; a file is refused by its name once it would unpack past the limit,
// whatever its header claims; a ZIP cut short gives the files before the cut
// and says where it is.
import "../page_packages.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

const { FILE_LIMIT, REFUSED, unzipFiles, zipFiles, zipJoiner, zipReader } = await import("../../../../web/src/library/zip_io.js");

// The name, the compression method (0 stored, 8 deflated), the flags and the
// CRC-32 of each file, from the ZIP's central directory, in order.
function methodsOf(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.length);
  const end = zip.length - 22;
  assert.equal(view.getUint32(end, true), 0x06054b50);
  const found = [];
  for (let at = view.getUint32(end + 16, true); view.getUint32(at, true) === 0x02014b50;) {
    const nameLength = view.getUint16(at + 28, true);
    found.push([new TextDecoder().decode(zip.subarray(at + 46, at + 46 + nameLength)), view.getUint16(at + 10, true),
      view.getUint16(at + 8, true), view.getUint32(at + 16, true)]);
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  // The end record counts them twice: on this disk, and in all.
  assert.deepEqual([view.getUint16(end + 8, true), view.getUint16(end + 10, true)], [found.length, found.length]);
  return found;
}

// `count` dumps of `size` bytes and their texts, each different.
function library(count, size) {
  const files = [];
  for (let k = 0; k < count; k++) {
    const dump = new Uint8Array(size);
    for (let i = 0; i < size; i++) dump[i] = (i * 31 + k * 7 + (i >> 9)) & 0x7f;
    dump[0] = 0xf0;
    dump[size - 1] = 0xf7;
    files.push({ name: `Preset ${k}.syx`, bytes: dump, level: 0 });
    files.push({ name: `Preset ${k}.txt`, bytes: new TextEncoder().encode(`NAME Preset ${k}\n${"KNOB 1 CC 74\n".repeat(k + 1)}`) });
  }
  return files;
}

const blob = (bytes) => new Blob([bytes]);

test("a ZIP read back gives every file byte for byte, in order, the dumps stored and the texts deflated, each with its CRC", async () => {
  // One file, more than a megabyte of files, and files of over a megabyte each.
  for (const [count, size] of [[1, 9], [60, 40_000], [3, 3_000_000]]) {
    const files = library(count, size);
    const zip = await zipFiles(files);
    // The CRC a reader checks the file by, as zlib computes it; names in UTF-8 are flagged as such (none here).
    assert.deepEqual(methodsOf(zip), files.map((f) => [f.name, f.name.endsWith(".syx") ? 0 : 8, 0, zlib.crc32(f.bytes)]));
    const back = await unzipFiles(blob(zip));
    assert.equal(back.cut, null);
    assert.deepEqual(back.files.map((f) => f.name), files.map((f) => f.name), `${count} files`);
    for (const [k, file] of back.files.entries()) assert.deepEqual(file.bytes, files[k].bytes, file.name);
  }
});

test("a file of several megabytes, deflated or stored, is read to its end in pieces", async () => {
  const big = new Uint8Array(5 << 20).map((_, i) => (i * 7 + (i >> 12)) & 0x7f);
  const zip = await zipFiles([{ name: "big.syx", bytes: big, level: 0 }, { name: "big.txt", bytes: big, level: 1 },
    { name: "small.syx", bytes: Uint8Array.of(1), level: 0 }]);
  // The reader hands out no more than its budget at a time, but never less than a file.
  const reader = zipReader(blob(zip));
  const steps = [];
  for (let got = { done: false }; !got.done;) {
    got = await reader.next(1 << 20);
    steps.push(got.files.map((f) => [f.name, f.bytes.length]));
    if (!got.done) assert.ok(got.read < zip.length);
  }
  assert.deepEqual(steps, [[["big.syx", 5 << 20]], [["big.txt", 5 << 20]], [["small.syx", 1]]]);
  // A file of just the budget fills it.
  const exact = zipReader(blob(zip));
  assert.deepEqual((await exact.next(5 << 20)).files.map((f) => f.name), ["big.syx"]);
  const back = await unzipFiles(blob(zip));
  assert.deepEqual(back.files[1].bytes, big);
});

test("names beyond ASCII are written as UTF-8 and flagged so; folders are left out when read", async () => {
  const zip = await zipFiles([{ name: "Größe/", bytes: new Uint8Array(0) }, { name: "Größe/Bäss.syx", bytes: Uint8Array.of(1) }]);
  assert.deepEqual(methodsOf(zip).map(([name, , flags]) => [name, flags]), [["Größe/", 0x800], ["Größe/Bäss.syx", 0x800]]);
  assert.deepEqual((await unzipFiles(blob(zip))).files.map((f) => f.name), ["Größe/Bäss.syx"]);
});

test("the ZIP passes unzip -t and Python's zipfile", async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-zip-"));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const file = path.join(folder, "library.zip");
  fs.writeFileSync(file, await zipFiles([...library(3, 2000), { name: "é/CON_.txt", bytes: new Uint8Array(10) }]));
  const python = execFileSync("python3", ["-m", "zipfile", "-t", file], { encoding: "utf8" });
  assert.doesNotMatch(python, /error|bad/i);
  const listed = execFileSync("python3", ["-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist()[-1])",
    file], { encoding: "utf8" });
  assert.equal(listed.trim(), "é/CON_.txt");
  try {
    execFileSync("unzip", ["-v"], { stdio: "ignore" });
  } catch {
    t.diagnostic("unzip is not installed: only Python checked the ZIP");
    return;
  }
  assert.match(execFileSync("unzip", ["-t", file], { encoding: "utf8" }), /No errors detected/);
});

// A ZIP written byte by byte as `members` say, headers and all, whatever
// they claim: { name, data (as stored), method, crc, size, packed, flags }.
function craftedZip(members, { directory = true } = {}) {
  const pieces = [];
  const records = [];
  let offset = 0;
  for (const m of members) {
    const name = Buffer.from(m.nameBytes ?? m.name);
    const fields = Buffer.alloc(26);
    fields.writeUInt16LE(20, 0);
    fields.writeUInt16LE(m.flags ?? 0, 2);
    fields.writeUInt16LE(m.method, 4);
    fields.writeUInt32LE(m.crc, 10);
    fields.writeUInt32LE(m.packed ?? m.data.length, 14);
    fields.writeUInt32LE(m.size, 18);
    fields.writeUInt16LE(name.length, 22);
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4]), fields, name]);
    const central = Buffer.concat([Buffer.from([0x50, 0x4b, 1, 2, 20, 0]), fields, Buffer.alloc(14), name]);
    central.writeUInt32LE(offset, 42);
    records.push(central);
    pieces.push(local, m.data);
    offset += local.length + m.data.length;
  }
  if (directory) {
    const size = records.reduce((n, r) => n + r.length, 0);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054b50, 0);
    end.writeUInt16LE(records.length, 8);
    end.writeUInt16LE(records.length, 10);
    end.writeUInt32LE(size, 12);
    end.writeUInt32LE(offset, 16);
    pieces.push(...records, end);
  }
  return new Uint8Array(Buffer.concat(pieces));
}

test("a file that would unpack past the limit is refused by name, whatever its header claims, and the rest read", async () => {
  const zeros = new Uint8Array(FILE_LIMIT + 1);
  const bomb = zlib.deflateRawSync(zeros);
  const small = Buffer.from("F0 small");
  for (const directory of [true, false]) {
    const members = [
      // Honest: it says what it holds, and is refused before a byte of it is inflated.
      { name: "honest.syx", method: 8, data: bomb, crc: zlib.crc32(zeros), size: zeros.length },
      // Lying: it claims 100 bytes, and inflates past the limit.
      { name: "lying.syx", method: 8, data: bomb, crc: 0, size: 100 },
      // Stored, larger than the limit.
      { name: "stored.syx", method: 0, data: zeros, crc: zlib.crc32(zeros), size: zeros.length },
      { name: "small.txt", method: 8, data: zlib.deflateRawSync(small), crc: zlib.crc32(small), size: small.length },
    ];
    const { files, cut } = await unzipFiles(blob(craftedZip(members, { directory })));
    assert.deepEqual(files.map((f) => [f.name, f.refused ?? Buffer.from(f.bytes).toString()]), [
      ["honest.syx", REFUSED.tooLarge], ["lying.syx", REFUSED.tooLarge], ["stored.syx", REFUSED.tooLarge],
      ["small.txt", "F0 small"]], `directory ${directory}`);
    // Without its directory, the ZIP ends after its last file.
    assert.deepEqual(cut, directory ? null : { at: null, after: 4 });
  }
  // Exactly the limit is taken; a smaller limit refuses what passes it.
  const exact = new Uint8Array(FILE_LIMIT);
  const atLimit = craftedZip([{ name: "exact.syx", method: 8, data: zlib.deflateRawSync(exact), crc: zlib.crc32(exact),
    size: exact.length }]);
  assert.equal((await unzipFiles(blob(atLimit))).files[0].bytes.length, FILE_LIMIT);
  assert.equal((await unzipFiles(blob(atLimit), { limit: FILE_LIMIT - 1 })).files[0].refused, REFUSED.tooLarge);
});

test("a file whose bytes do not match its header, encrypted, or packed by another method is refused with its reason", async () => {
  const text = Buffer.from("NAME Pad\n".repeat(50));
  const deflated = zlib.deflateRawSync(text);
  const members = [
    { name: "crc.txt", method: 8, data: deflated, crc: (zlib.crc32(text) ^ 1) >>> 0, size: text.length },
    { name: "size.txt", method: 8, data: deflated, crc: zlib.crc32(text), size: text.length - 1 },
    { name: "cut stream.txt", method: 8, data: deflated.subarray(0, 10), crc: zlib.crc32(text), size: text.length },
    { name: "secret.txt", method: 8, data: deflated, crc: zlib.crc32(text), size: text.length, flags: 1 },
    { name: "bzip2.txt", method: 12, data: deflated, crc: zlib.crc32(text), size: text.length },
    { name: "good.txt", method: 8, data: deflated, crc: zlib.crc32(text), size: text.length },
  ];
  const { files } = await unzipFiles(blob(craftedZip(members)));
  assert.deepEqual(files.map((f) => [f.name, f.refused ?? f.bytes.length]), [["crc.txt", REFUSED.damaged],
    ["size.txt", REFUSED.damaged], ["cut stream.txt", REFUSED.damaged], ["secret.txt", REFUSED.encrypted],
    ["bzip2.txt", REFUSED.method], ["good.txt", text.length]]);
});

test("a ZIP cut short gives every whole file before the cut and says where it is", async () => {
  const files = library(6, 3000);
  const zip = await zipFiles(files);
  // Where each file's data ends, from its local header on.
  const ends = [];
  for (let at = 0, k = 0; k < files.length; k++) {
    const view = new DataView(zip.buffer, at);
    at += 30 + view.getUint16(26, true) + view.getUint16(28, true) + view.getUint32(18, true);
    ends.push(at);
  }
  for (const [length, names, cut] of [
    // In the middle of the fifth file's data: four whole before it.
    [ends[3] + 100, files.slice(0, 4).map((f) => f.name), { at: "Preset 2.syx", after: 4 }],
    // Between two files, and in a header.
    [ends[1], files.slice(0, 2).map((f) => f.name), { at: null, after: 2 }],
    [ends[1] + 10, files.slice(0, 2).map((f) => f.name), { at: null, after: 2 }],
    // In the third file's name.
    [ends[1] + 30 + 3, files.slice(0, 2).map((f) => f.name), { at: null, after: 2 }],
    // In the directory: every file is whole.
    [zip.length - 30, files.map((f) => f.name), { at: null, after: 12 }],
  ]) {
    const back = await unzipFiles(blob(zip.subarray(0, length)));
    assert.deepEqual(back.files.map((f) => f.name), names, `cut at ${length}`);
    for (const file of back.files) assert.deepEqual(file.bytes, files.find((f) => f.name === file.name).bytes);
    assert.deepEqual(back.cut, cut, `cut at ${length}`);
  }
  // A file whose sizes follow its data (as some tools write them) can be told only by the directory.
  const streamed = craftedZip([{ name: "a.txt", method: 0, data: Buffer.from("abc"), crc: zlib.crc32(Buffer.from("abc")),
    size: 3 }, { name: "b.txt", method: 0, data: Buffer.from("def"), crc: 0, size: 0, packed: 0, flags: 8 }],
  { directory: false });
  assert.deepEqual(await unzipFiles(blob(streamed)), { files: [{ name: "a.txt", bytes: new TextEncoder().encode("abc") }],
    cut: { at: "b.txt", after: 1 } });
});

test("what is no ZIP is refused: empty, not a ZIP; a ZIP of no files is one", async () => {
  for (const [name, bytes, expected] of [
    ["empty", new Uint8Array(0), /the file is empty/],
    ["not a ZIP", new TextEncoder().encode("no ZIP at all"), /the file is no ZIP/],
    ["cut in the first header", (await zipFiles(library(1, 10))).subarray(0, 3), /the file is no ZIP/],
  ]) {
    await assert.rejects(unzipFiles(blob(bytes)), expected, name);
  }
  assert.deepEqual(await unzipFiles(blob(await zipFiles([]))), { files: [], cut: null });
});

test("a ZIP as other tools write it: sizes after the data, extra fields, comments; read by its directory", async () => {
  const texts = ["NAME Pad\n".repeat(30), "NAME Lead\n", ""].map((t) => Buffer.from(t));
  const pieces = [];
  const records = [];
  let offset = 0;
  for (const [k, text] of texts.entries()) {
    const data = k === 1 ? text : zlib.deflateRawSync(text);
    const name = Buffer.from(`f${k}.txt`);
    const extra = Buffer.from([0x55, 0x54, 1, 0, 7]);
    // The local header: flag 8, no CRC nor sizes, an extra field; the sizes in a descriptor after the data.
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(8, 6);
    local.writeUInt16LE(k === 1 ? 0 : 8, 8);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(extra.length, 28);
    const descriptor = Buffer.alloc(16);
    descriptor.writeUInt32LE(0x08074b50, 0);
    descriptor.writeUInt32LE(zlib.crc32(text), 4);
    descriptor.writeUInt32LE(data.length, 8);
    descriptor.writeUInt32LE(text.length, 12);
    const comment = Buffer.from("a comment");
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(8, 8);
    central.writeUInt16LE(k === 1 ? 0 : 8, 10);
    central.writeUInt32LE(zlib.crc32(text), 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(text.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(extra.length + 1, 30);
    central.writeUInt16LE(comment.length, 32);
    central.writeUInt32LE(offset, 42);
    records.push(central, name, extra, Buffer.from([0]), comment);
    pieces.push(local, name, extra, data, descriptor);
    offset += 30 + name.length + extra.length + data.length + 16;
  }
  const size = records.reduce((n, r) => n + r.length, 0);
  const note = Buffer.from("archive comment");
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(texts.length, 8);
  end.writeUInt16LE(texts.length, 10);
  end.writeUInt32LE(size, 12);
  end.writeUInt32LE(offset, 16);
  end.writeUInt16LE(note.length, 20);
  const zip = Buffer.concat([...pieces, ...records, end, note]);
  const back = await unzipFiles(blob(zip));
  assert.deepEqual(back, { files: texts.map((text, k) => ({ name: `f${k}.txt`, bytes: new Uint8Array(text) })), cut: null });
  // Without its directory, only what each header tells can be read: nothing of these.
  assert.deepEqual(await unzipFiles(blob(Buffer.concat(pieces))), { files: [], cut: { at: "f0.txt", after: 0 } });
  // Where the directory says more files than it holds, or points past the ZIP, it is no directory: read by the headers.
  for (const [at, value] of [[8, 4], [16, offset + 1]]) {
    const broken = Buffer.from(zip);
    broken.writeUInt32LE(value, zip.length - note.length - 22 + at);
    if (at === 8) broken.writeUInt16LE(value, zip.length - note.length - 22 + 10);
    assert.deepEqual((await unzipFiles(blob(broken))).cut, { at: "f0.txt", after: 0 }, `field ${at}`);
  }
  // A header of the directory that is not where it points is a file damaged.
  const moved = Buffer.from(zip);
  moved.writeUInt32LE(offset - 1, offset + records[0].length * 0 + 42);
  assert.equal((await unzipFiles(blob(moved))).files[0].refused, REFUSED.damaged);
});

test("read by the headers alone: extra fields skipped", async () => {
  const text = Buffer.from("NAME Pad\n");
  const name = Buffer.from("a.txt");
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt32LE(zlib.crc32(text), 14);
  local.writeUInt32LE(text.length, 18);
  local.writeUInt32LE(text.length, 22);
  local.writeUInt16LE(name.length, 26);
  local.writeUInt16LE(3, 28);
  const zip = Buffer.concat([local, name, Buffer.from([1, 2, 3]), text]);
  assert.deepEqual(await unzipFiles(blob(zip)), { files: [{ name: "a.txt", bytes: new Uint8Array(text) }],
    cut: { at: null, after: 1 } });
});

test("each file's time as the ZIP keeps it, and the most a plain ZIP holds", async () => {
  const when = new Date(2024, 4, 17, 13, 45, 31).getTime();
  const zip = await zipFiles([{ name: "a.syx", bytes: Uint8Array.of(1), mtime: when, level: 0 },
    { name: "old.syx", bytes: Uint8Array.of(2), mtime: new Date(1970, 0, 1).getTime(), level: 0 }]);
  const view = new DataView(zip.buffer, zip.byteOffset);
  assert.deepEqual([view.getUint16(10, true), view.getUint16(12, true)], [(13 << 11) | (45 << 5) | 15,
    ((2024 - 1980) << 9) | (5 << 5) | 17]);
  assert.equal(view.getUint16(30 + 5 + 1 + 12, true), (1 << 5) | 1);
  // 65,535 files fit; one more does not; nor 4 GiB.
  const file = { name: "x", level: 0, size: 1, crc: 0, mtime: when, data: Uint8Array.of(1) };
  const joiner = zipJoiner();
  joiner.add(Array(65535).fill(file));
  assert.equal(joiner.end().length, 65536);
  assert.throws(() => zipJoiner().add(Array(65536).fill(file)), /65,535 files or 4 GiB/);
  const huge = { ...file, data: { length: 2 ** 32 - 1 - 31 } };
  assert.equal(zipJoiner().add([huge]).length, 2);
  assert.throws(() => zipJoiner().add([huge, file]), /65,535 files or 4 GiB/);
  // The files fit, their directory does not.
  const full = zipJoiner();
  full.add([{ ...file, data: { length: 2 ** 32 - 1 - 31 - 60 } }, file]);
  assert.throws(() => full.end(), /4 GiB/);
  const fits = zipJoiner();
  fits.add([{ ...file, data: { length: 2 ** 32 - 1 - 31 - 47 - 22 } }]);
  assert.equal(fits.end().length, 2);
  // The directory may end at the very last byte of 4 GiB.
  const exactly = zipJoiner();
  exactly.add([{ ...file, data: { length: 2 ** 32 - 1 - 31 - 47 } }]);
  assert.equal(exactly.end().length, 2);
});

test("the reasons a file is refused, as the page says them", () => {
  assert.deepEqual(REFUSED, { tooLarge: "over 16 MiB, the most one file may hold", damaged: "damaged in the ZIP",
    encrypted: "encrypted", method: "packed in a way the page does not read" });
});

test("a name that is no UTF-8 is read one byte a letter, as old tools wrote it", async () => {
  const data = Buffer.from("F0 F7");
  const zip = craftedZip([{ nameBytes: Buffer.from("B\u00e4ss.syx", "latin1"), method: 0, data,
    crc: zlib.crc32(data), size: data.length }, { name: "Größe.syx", method: 0, data, crc: zlib.crc32(data), size: data.length }]);
  assert.deepEqual((await unzipFiles(blob(zip))).files.map((f) => f.name), ["B\u00e4ss.syx", "Größe.syx"]);
});

test("a stored file is refused past the limit by what it holds or what it says it holds; the limit itself is taken", async () => {
  const bytes = (n) => new Uint8Array(n).fill(0x41);
  const members = [
    { name: "exact.syx", method: 0, data: bytes(10), crc: zlib.crc32(bytes(10)), size: 10 },
    { name: "over.syx", method: 0, data: bytes(11), crc: zlib.crc32(bytes(11)), size: 11 },
    // Its header says 5 bytes unpacked, and 11 stored.
    { name: "lying.syx", method: 0, data: bytes(11), crc: zlib.crc32(bytes(5)), size: 5 },
  ];
  const { files } = await unzipFiles(blob(craftedZip(members)), { limit: 10 });
  assert.deepEqual(files.map((f) => [f.name, f.refused ?? f.bytes.length]), [["exact.syx", 10],
    ["over.syx", REFUSED.tooLarge], ["lying.syx", REFUSED.tooLarge]]);
});

test("a deflated file of several megabytes packed is inflated whole, its reading said as it goes", async () => {
  // Bytes that hardly deflate: their packed form spans several of the reader's pieces.
  let seed = 44;
  const noise = new Uint8Array(3 << 20).map(() => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24);
  const zip = await zipFiles([{ name: "noise.txt", bytes: noise, level: 1 }, { name: "after.syx", bytes: Uint8Array.of(7), level: 0 }]);
  const reader = zipReader(blob(zip));
  const first = await reader.next(1);
  assert.deepEqual(first.files[0].bytes, noise);
  // Read up to the end of its data.
  assert.equal(first.read, 30 + "noise.txt".length + packedOf(zip));
  assert.deepEqual((await reader.next()).files.map((f) => [f.name, [...f.bytes]]), [["after.syx", [7]]]);
});

// The packed size of the first file of `zip`, from its local header.
const packedOf = (zip) => new DataView(zip.buffer, zip.byteOffset).getUint32(18, true);

test("the ZIP is read a window of megabytes at a time, not a read for each header and file", async () => {
  const files = library(200, 100);
  const zip = blob(await zipFiles(files));
  let reads = 0;
  const counted = { size: zip.size, slice: (...range) => { reads++; return zip.slice(...range); } };
  const back = await unzipFiles(counted);
  assert.equal(back.files.length, files.length);
  // One read for the directory at the end, one for the files.
  assert.equal(reads, 2);
});

test("the directory is found behind the longest comment a ZIP may have; one that is damaged is none", async () => {
  const zip = await zipFiles(library(2, 50));
  const comment = new Uint8Array(0xffff).fill(0x20);
  const commented = new Uint8Array([...zip, ...comment]);
  new DataView(commented.buffer).setUint16(zip.length - 2, comment.length, true);
  const back = await unzipFiles(blob(commented));
  assert.deepEqual([back.files.length, back.cut], [4, null]);
  // The first record of the directory not one: read by the headers, up to where the directory starts.
  const damaged = new Uint8Array(zip);
  const start = new DataView(zip.buffer, zip.byteOffset).getUint32(zip.length - 6, true);
  damaged[start] ^= 1;
  assert.deepEqual((await unzipFiles(blob(damaged))).cut, { at: null, after: 4 });
});

test("a deflated file whose packed data is just a whole number of the reader's pieces is read whole", async () => {
  // Sixteen stored blocks of deflate, 5 bytes of head and 65,531 of data each: 1 MiB packed exactly.
  const text = new Uint8Array(16 * 65531).map((_, i) => 0x41 + (i % 26));
  const blocks = [];
  for (let k = 0; k < 16; k++) {
    const head = Buffer.alloc(5);
    head[0] = k === 15 ? 1 : 0;
    head.writeUInt16LE(65531, 1);
    head.writeUInt16LE(~65531 & 0xffff, 3);
    blocks.push(head, text.subarray(k * 65531, (k + 1) * 65531));
  }
  const data = Buffer.concat(blocks);
  assert.equal(data.length, 1 << 20);
  assert.deepEqual(new Uint8Array(zlib.inflateRawSync(data)), text);
  const zip = craftedZip([{ name: "exact.txt", method: 8, data, crc: zlib.crc32(text), size: text.length }]);
  assert.deepEqual((await unzipFiles(blob(zip))).files[0].bytes, text);
});
