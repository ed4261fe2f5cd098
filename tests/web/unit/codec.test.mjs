import { test } from "node:test";
import assert from "node:assert/strict";
import { decode, encode, encodePieces, lineEndOf, lineNumbers, MARK } from "../../../web/src/codec.js";

// A seeded generator, so that a failure can be run again.
function random(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// The editor shows a file's line end as its line break: LF always works, and
// CR LF or CR when the file uses that one kind throughout (lineEndOf).
test("encode(decode(bytes)) gives back any bytes, with the file's line end", () => {
  const next = random(7);
  // Bytes of every kind: ASCII, CR and LF, NUL, UTF-8 letters, marks' own
  // UTF-8 (EF 9C 80 is U+F700), and bytes that are no UTF-8.
  const pieces = [[0x41], [0x0d], [0x0a], [0x0d, 0x0a], [0x00], [0xc3, 0xa9], [0xe3, 0x83, 0x97],
    [0xf0, 0x9f, 0x8e, 0xb9], [0xef, 0x9c, 0x80], [0x80], [0xff], [0xc3], [0xed, 0xa0, 0x80]];
  for (let round = 0; round < 2000; round++) {
    const bytes = [];
    const count = Math.floor(next() * 40);
    for (let k = 0; k < count; k++) bytes.push(...pieces[Math.floor(next() * pieces.length)]);
    const original = Uint8Array.from(bytes);
    for (const lineEnd of new Set(["\n", lineEndOf(original)])) {
      assert.deepEqual(encode(decode(original, lineEnd), lineEnd), original,
        `bytes ${[...original]} with line end ${JSON.stringify(lineEnd)}`);
    }
  }
});

test("bytes a text cannot show become marks, and line ends the file's own", () => {
  assert.equal(decode(Uint8Array.from([0x41, 0x00, 0x80, 0x0d, 0x0a])),
    `A${String.fromCharCode(MARK)}${String.fromCharCode(MARK + 0x80)}${String.fromCharCode(MARK + 13)}\n`);
  assert.equal(decode(Uint8Array.from([0x41, 0x0d, 0x0a, 0x42]), "\r\n"), "A\nB");
  assert.equal(lineEndOf(Uint8Array.from([0x41, 0x0d, 0x0a, 0x42, 0x0d, 0x0a])), "\r\n");
  assert.equal(lineEndOf(Uint8Array.from([0x41, 0x0d, 0x42, 0x0d])), "\r");
  assert.equal(lineEndOf(Uint8Array.from([0x41, 0x0d, 0x0a, 0x42, 0x0a])), "\n");  // mixed
});

test("offsets are counted in the editor's lines", () => {
  const bytes = encode("a\nbb\n\nccc\n");
  assert.deepEqual(lineNumbers(bytes, [5, 0, 2, 100], "\n"), [3, 1, 2, 5]);
  assert.deepEqual(lineNumbers(encode("a\rb\r"), [2], "\r"), [2]);
});

test("a text encoded in pieces cut after line breaks gives the bytes of the whole", async () => {
  const text = "NAME Caf\u00e9\n\uf70d\uf7ff x\n\ud83c\udfb9 KEYS\n\nEND";
  const cuts = [[text], text.split(/(?<=\n)/), [text.slice(0, 11), text.slice(11)]];
  for (const lineEnd of ["\n", "\r\n", "\r"]) {
    for (const pieces of cuts) {
      let pauses = 0;
      const bytes = await encodePieces(pieces, lineEnd, async () => { pauses++; });
      assert.deepEqual(bytes, encode(text, lineEnd), `${JSON.stringify(lineEnd)}, ${pieces.length} pieces`);
      assert.equal(pauses, pieces.length);
    }
  }
});
