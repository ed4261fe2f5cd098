import { test } from "node:test";
import assert from "node:assert/strict";
import { findIn, unquoted } from "../../../../web/src/document/find.js";

const text = "KNOB 1 VALUE 2\nPAD 3 Caf\u00e9\nKNOB 4 VALUE 5\nEND\n";
const slice = (a, b) => text.slice(a, b);

test("a search finds the first match from a place, across the cut between slices", async () => {
  for (const size of [1, 2, 3, 7, 1000]) {
    let pauses = 0;
    const find = (needle, caseSensitive, from, to = text.length) =>
      findIn(slice, needle, caseSensitive, from, to, async () => { pauses++; }, size);
    assert.deepEqual(await find("VALUE 5", true, 0), { from: text.indexOf("VALUE 5"), to: text.indexOf("VALUE 5") + 7 }, `${size}`);
    assert.deepEqual(await find("knob", false, 1), { from: 26, to: 30 }, `${size}`);
    assert.equal(await find("knob", true, 0), null);
    assert.deepEqual(await find("CAF\u00c9", false, 0), { from: 21, to: 25 });
    assert.deepEqual(await find("4 VALUE 5\nE", true, 0), { from: 31, to: 42 });
    // The match must end by `to`.
    assert.equal(await find("END", true, 0, text.length - 2), null);
    assert.equal(await find("", true, 0), null);
    if (size < 10) assert.ok(pauses > 0, "the page is let go between slices");
  }
});

test("without case, a letter whose small form is longer does not move the match", async () => {
  const turkish = "\u0130\u0130 x KNOB";
  const found = await findIn((a, b) => turkish.slice(a, b), "knob", false, 0, turkish.length, async () => {}, 100);
  assert.deepEqual(found, { from: 5, to: 9 });
});

test("without case, signs of a regular expression in the sought text are letters like any other", async () => {
  // ASCII alone, so compared by an expression that ignores case.
  const plain = "AxB a.b (C)+ [d] ^$ x|y \\n KNOB\n";
  const find = (needle) => findIn((a, b) => plain.slice(a, b), needle, false, 0, plain.length, async () => {}, 8);
  for (const needle of ["A.B", "(c)+", "[D]", "^$", "X|Y", "\\N", "knob\n"]) {
    const at = plain.toLowerCase().indexOf(needle.toLowerCase());
    assert.deepEqual(await find(needle), { from: at, to: at + needle.length }, needle);
  }
  assert.equal(await find("a.c"), null);
});

test("letter by letter, a search that finds nothing says so, and matches whole needles only", async () => {
  // A slice with İ, whose small form is longer, is compared letter by letter.
  const turkish = "\u0130 KNOB k null \u0130";
  const find = (needle) => findIn((a, b) => turkish.slice(a, b), needle, false, 0, turkish.length, async () => {}, 100);
  assert.equal(await find("kx"), null);
  assert.equal(await find("pad"), null);
  assert.deepEqual(await find("k "), { from: 7, to: 9 });
  assert.deepEqual(await find("\u0130"), { from: 0, to: 1 });
  assert.deepEqual(await find("knob k null \u0130"), { from: 2, to: 15 });
  assert.equal(await find("knob k null \u0130x"), null);
});

test("without case, a letter beyond ASCII is sought as itself, and letters match as their small forms do", async () => {
  const ascii = "KNOB 1 null\n";
  const find = (text, needle) => findIn((a, b) => text.slice(a, b), needle, false, 0, text.length, async () => {}, 100);
  assert.equal(await find(ascii, "\u00e9"), null);
  assert.equal(await find(ascii, "n\u00fcll"), null);
  assert.deepEqual(await find("caf\u00c9 x", "\u00e9 X"), { from: 3, to: 6 });
  // A slice of letters beyond ASCII alone is compared by small forms too: ẞ's is ß.
  assert.deepEqual(await find("\u1e9e", "\u00df"), { from: 0, to: 1 });
  // The Kelvin sign's small form is k.
  assert.deepEqual(await find("A \u212a", "k"), { from: 2, to: 3 });
  assert.deepEqual(await find("A \u212a", "K"), { from: 2, to: 3 });
});

test("a search takes the text in slices of the size asked, each overlapping the last by the needle but one", async () => {
  const long = `${"abcdefghij".repeat(10)}END`;
  for (const [caseSensitive, text] of [[true, long], [false, long], [false, `\u0130${long}`]]) {
    const asked = [];
    let pauses = 0;
    const slice = (a, b) => {
      asked.push([a, b]);
      return text.slice(a, b);
    };
    const pause = async () => { pauses++; };
    const where = `${caseSensitive} ${text.length}`;
    assert.equal(await findIn(slice, "xyz", caseSensitive, 0, text.length, pause, 10), null, where);
    assert.equal(asked[0][0], 0, where);
    assert.equal(asked.at(-1)[1], text.length, where);
    for (const [k, [from, to]] of asked.entries()) {
      assert.ok(to - from <= 12, `${where}: slice ${from}-${to}`);
      if (k > 0) assert.equal(from, asked[k - 1][1] - 2, `${where}: slice ${from}-${to}`);
    }
    assert.equal(pauses, asked.length - 1, where);
    // Where the needle cannot stand, nothing is read.
    asked.length = 0;
    assert.equal(await findIn(slice, "xyz", caseSensitive, text.length - 2, text.length, pause, 10), null);
    assert.deepEqual(asked, []);
    // A match that ends where the search must end is found.
    assert.deepEqual(await findIn(slice, caseSensitive ? "END" : "end", caseSensitive, 90, text.length, pause, 10),
      { from: text.length - 3, to: text.length }, where);
  }
});

test("the search field's text: \\n, \\r, \\t and \\\\ are those characters unless the search is literal", () => {
  assert.equal(unquoted({ literal: false, search: "a\\nb\\rc\\td\\\\e\\qf\\" }), "a\nb\rc\td\\e\\qf\\");
  assert.equal(unquoted({ literal: false, search: "\\\\n" }), "\\n");
  assert.equal(unquoted({ literal: true, search: "a\\nb" }), "a\\nb");
  assert.equal(unquoted({ literal: false, search: "plain" }), "plain");
});
