import { test } from "node:test";
import assert from "node:assert/strict";
import { findIn } from "../../../../web/src/document/find.js";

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
