// A large text goes into the editor and out of it a slice at a time: the
// slices must join to exactly the text, whatever falls at their edges.
import "../page_packages.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";

const { documentOf, piecesOf } = await import("../../../../web/src/document/text_slices.js");

// A seeded generator, so that a failure can be run again.
function random(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// Line breaks (runs of them too), a CR kept as a character, letters of two to
// four bytes, a byte-order mark and a mark of the codec's own range.
const ALPHABET = ["a", "B", " ", "\n", "\n\n", "\r", "\u00e9", "\u20ac", "\ud83c\udfb9", "\ufeff", "\uf70d", "#"];

function texts() {
  const next = random(7);
  const made = ["", "\n", "\ufeffBOM first\n", "no line end", "a\nb\n", "\n\nx"];
  for (let k = 0; k < 60; k++) {
    const length = Math.floor(next() * 80);
    made.push(Array.from({ length }, () => ALPHABET[Math.floor(next() * ALPHABET.length)]).join(""));
  }
  return made;
}

test("a text built into the document a slice at a time is the text, line for line", async () => {
  const utf8 = new TextEncoder();
  for (const text of texts()) {
    for (const size of [1, 3, 7, 1 << 20]) {
      const doc = await documentOf(utf8.encode(text), size);
      const where = `${JSON.stringify(text)} in slices of ${size}`;
      assert.equal(doc.toString(), text, where);
      assert.equal(doc.lines, text.split("\n").length, where);
      assert.equal(doc.length, text.length, where);
    }
  }
});

test("a document given out in pieces joins to its text, each piece but the last ending a line", async () => {
  const utf8 = new TextEncoder();
  for (const text of texts()) {
    const doc = await documentOf(utf8.encode(text));
    for (const size of [1, 5, 1 << 20]) {
      const pieces = [...piecesOf(doc, size)];
      assert.equal(pieces.join(""), text);
      for (const piece of pieces.slice(0, -1)) assert.ok(piece.endsWith("\n"), JSON.stringify(pieces));
    }
  }
});

test("a text goes into the document in slices that end at a line break after the size, the page let go between", async () => {
  const ten = new TextEncoder().encode("123456789\n".repeat(10));
  const pausesOf = async (bytes, size) => {
    let pauses = 0;
    const doc = await documentOf(bytes, size, async () => { pauses++; });
    assert.equal(doc.toString(), new TextDecoder().decode(bytes));
    return pauses;
  };
  // Cut at the line breaks at 29, 59 and 89; at every one; at none.
  assert.equal(await pausesOf(ten, 25), 3);
  assert.equal(await pausesOf(ten, 1), 10);
  assert.equal(await pausesOf(ten, 99), 1);
  assert.equal(await pausesOf(ten, 100), 0);
  assert.equal(await pausesOf(new TextEncoder().encode("x".repeat(100)), 10), 0);
  // A slice is a mebibyte unless asked otherwise: three million bytes in three slices.
  assert.equal(await pausesOf(new TextEncoder().encode("KNOB\n".repeat(600_000)), undefined), 2);
});

test("a document is given out in pieces to the end of the line where each piece's size ends", async () => {
  const doc = await documentOf(new TextEncoder().encode("ab\ncd\nef\nlast"));
  const pieces = (size) => [...piecesOf(doc, size)];
  assert.deepEqual(pieces(1), ["ab\n", "cd\n", "ef\n", "last"]);
  assert.deepEqual(pieces(2), ["ab\n", "cd\n", "ef\n", "last"]);
  // A size that ends at a line's start takes that line too.
  assert.deepEqual(pieces(3), ["ab\ncd\n", "ef\nlast"]);
  assert.deepEqual(pieces(100), ["ab\ncd\nef\nlast"]);
  // A text that ends with its line end: no empty piece after it.
  assert.deepEqual([...piecesOf(await documentOf(new TextEncoder().encode("ab\ncd\n")), 1)], ["ab\n", "cd\n"]);
  const large = await documentOf(new TextEncoder().encode("KNOB\n".repeat(600_000)));
  assert.deepEqual([...piecesOf(large)].map((piece) => piece.length), [1_048_580, 1_048_580, 902_840]);
});
