// The library's ZIP files: what is written is read back byte for byte, the
// dumps stored and the texts deflated, whatever the number of files.
import "../page_packages.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";
import zlib from "node:zlib";

const { unzipFiles, zipFiles } = await import("../../../../web/src/library/zip_io.js");

// The name, the compression method (0 stored, 8 deflated) and the CRC-32 of
// each file, from the ZIP's central directory, in order.
function methodsOf(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.length);
  const end = zip.length - 22;
  assert.equal(view.getUint32(end, true), 0x06054b50);
  const found = [];
  for (let at = view.getUint32(end + 16, true); view.getUint32(at, true) === 0x02014b50;) {
    const nameLength = view.getUint16(at + 28, true);
    found.push([new TextDecoder().decode(zip.subarray(at + 46, at + 46 + nameLength)), view.getUint16(at + 10, true),
      view.getUint32(at + 16, true)]);
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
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

test("a ZIP read back gives every file byte for byte, in order, the dumps stored and the texts deflated, each with its CRC", async () => {
  // One file, and more than a megabyte of files (read a megabyte at a time).
  for (const [count, size] of [[1, 9], [60, 40_000]]) {
    const files = library(count, size);
    const zip = await zipFiles(files);
    // The CRC a reader checks the file by, as zlib computes it.
    assert.deepEqual(methodsOf(zip), files.map((f) => [f.name, f.name.endsWith(".syx") ? 0 : 8, zlib.crc32(f.bytes)]));
    const back = await unzipFiles(zip);
    assert.deepEqual(back.map((f) => f.name), files.map((f) => f.name), `${count} files`);
    for (const [k, file] of back.entries()) assert.deepEqual(file.bytes, files[k].bytes, file.name);
  }
});

test("what is no whole ZIP is refused: cut short, not a ZIP, empty", async () => {
  const zip = await zipFiles(library(3, 500));
  for (const [name, bytes, expected] of [
    ["cut short", zip.subarray(0, zip.length - 400), /invalid zip data/],
    ["empty", new Uint8Array(0), /the file is empty/],
    ["not a ZIP", new TextEncoder().encode("no ZIP at all"), /the file is no ZIP/],
  ]) {
    await assert.rejects(unzipFiles(bytes), expected, name);
  }
  // A ZIP of no files is one.
  assert.deepEqual(await unzipFiles(await zipFiles([])), []);
});
