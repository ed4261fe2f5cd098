import { test } from "node:test";
import assert from "node:assert/strict";
import { alignMessages, differingSpan, visiblePieces } from "../../../web/src/compare.js";

const kinds = (rows) => rows.map((r) => `${r.kind}:${r.wantedAt ?? "-"}/${r.gotAt ?? "-"}`);

test("a lost message is missing, not every row after it changed", () => {
  const wanted = ["NAME a", "KNOB 1", "KNOB 2", "KNOB 3", "END"];
  const rows = alignMessages(wanted, ["NAME a", "KNOB 1", "KNOB 3", "END"]);
  assert.deepEqual(kinds(rows.filter((r) => r.kind !== "same")), ["missing:3/-"]);
});

test("an extra, a changed and a moved message are named as such", () => {
  const cases = [
    [["a", "b", "c"], ["a", "x", "b", "c"], ["extra:-/2"]],
    [["a", "b", "c"], ["a", "B", "c"], ["changed:2/2"]],
    [["a", "b", "c", "d"], ["a", "c", "d", "b"], ["missing:2/-", "extra:-/4"]],
    [[], ["a"], ["extra:-/1"]],
    [["a"], [], ["missing:1/-"]],
  ];
  for (const [wanted, got, expected] of cases) {
    assert.deepEqual(kinds(alignMessages(wanted, got).filter((r) => r.kind !== "same")), expected,
      `${wanted} against ${got}`);
  }
});

test("identical lists align as the same, row by row", () => {
  const lines = Array.from({ length: 3000 }, (_, k) => `KNOB ${k}`);
  const rows = alignMessages(lines, [...lines]);
  assert.equal(rows.length, 3000);
  assert.ok(rows.every((r) => r.kind === "same"));
});

test("the characters that differ, and invisible ones made visible", () => {
  assert.deepEqual(differingSpan("KNOB 1 CC 74", "KNOB 1 CC 75"), { start: 11, end: 0 });
  assert.deepEqual(differingSpan("same", "same "), { start: 4, end: 0 });
  const shown = (text) => visiblePieces(text).map((p) => (p.hidden ? `[${p.text}]` : p.text)).join("");
  assert.equal(shown("KNOB 1  "), "KNOB 1[·][·]");
  assert.equal(shown("A\u0001B"), "A[\u2401]B");
  assert.equal(shown(`X${String.fromCharCode(0xf780)}`), "X[⟨80⟩]");
  assert.equal(shown("Café"), "Caf[⟨U+00E9⟩]");
  assert.equal(shown("plain"), "plain");
  // A part of a line: blanks are trailing only at the line's end.
  const part = (text, from, to) => visiblePieces(text, from, to).map((p) => (p.hidden ? `[${p.text}]` : p.text)).join("");
  assert.equal(part("VERSION 3 ", 0, 8), "VERSION ");
  assert.equal(part("VERSION 3 ", 8, 10), "3[·]");
});

test("every kind of character at the edges of what is shown by a stand-in", () => {
  const shown = (text) => visiblePieces(text).map((p) => (p.hidden ? `[${p.text}]` : p.text)).join("");
  const cases = [
    ["a\u001fb", "a[\u241f]b"], ["a\u0000b", "a[\u2400]b"], ["a b", "a b"], ["a~b", "a~b"],
    ["a\u007fb", "a[\u2421]b"], ["a\u0080b", "a[⟨U+0080⟩]b"], ["a\uf6ffb", "a[⟨U+F6FF⟩]b"],
    ["a\uf700b", "a[⟨00⟩]b"], ["a\uf7abb", "a[⟨AB⟩]b"], ["a\uf7ffb", "a[⟨FF⟩]b"],
    ["a\uf800b", "a[⟨U+F800⟩]b"], ["a  ", "a[·][·]"], [" a", " a"], ["", ""],
  ];
  for (const [text, expected] of cases) assert.equal(shown(text), expected, JSON.stringify(text));
  assert.deepEqual(visiblePieces("ab\u0001"), [{ text: "ab", hidden: false }, { text: "\u2401", hidden: true }]);
});

test("each row carries the lines it compares and their message numbers", () => {
  const rows = alignMessages(["a", "b", "c", "d", "e"], ["a", "x", "c", "e", "f"]);
  assert.deepEqual(rows, [
    { kind: "same", wanted: "a", got: "a", wantedAt: 1, gotAt: 1 },
    { kind: "changed", wanted: "b", got: "x", wantedAt: 2, gotAt: 2 },
    { kind: "same", wanted: "c", got: "c", wantedAt: 3, gotAt: 3 },
    { kind: "missing", wanted: "d", got: null, wantedAt: 4, gotAt: null },
    { kind: "same", wanted: "e", got: "e", wantedAt: 5, gotAt: 4 },
    { kind: "extra", wanted: null, got: "f", wantedAt: null, gotAt: 5 },
  ]);
  const ends = alignMessages(["a", "b", "c", "y", "z"], ["a", "q", "y", "z"]);
  assert.deepEqual(ends.map((r) => [r.kind, r.wanted, r.got, r.wantedAt, r.gotAt]), [
    ["same", "a", "a", 1, 1], ["changed", "b", "q", 2, 2], ["missing", "c", null, 3, null],
    ["same", "y", "y", 4, 3], ["same", "z", "z", 5, 4],
  ]);
});

// Beyond some millions of cells the longest common subsequence would take too
// long and too much memory: such dumps are compared message by message.
test("dumps too large to align otherwise are compared message by message", () => {
  const size = 2100;
  const wanted = Array.from({ length: size }, (_, k) => `KNOB ${k}`);
  const got = wanted.map((line, k) => (k % 3 === 0 ? `${line} changed` : line));
  got.push("extra 1", "extra 2");
  const rows = alignMessages(wanted, got);
  assert.equal(rows.length, size + 2);
  rows.forEach((row, k) => {
    const kind = k >= size ? "extra" : k % 3 === 0 ? "changed" : "same";
    assert.deepEqual([row.kind, row.wantedAt, row.gotAt], [kind, k < size ? k + 1 : null, k + 1], `row ${k}`);
  });
  const fewer = alignMessages(wanted.map((line) => `${line} changed`), wanted.slice(0, size - 1));
  assert.deepEqual(fewer.slice(-2).map((r) => [r.kind, r.wantedAt, r.gotAt]),
    [["changed", size - 1, size - 1], ["missing", size, null]]);
});

test("the common start and end of two lines never overlap", () => {
  const cases = [
    ["abc", "abc", 3, 0], ["abc", "abxc", 2, 1], ["aa", "aaa", 2, 0], ["", "a", 0, 0],
    ["xab", "yab", 0, 2], ["abca", "aXa", 1, 1], ["a", "", 0, 0],
  ];
  for (const [a, b, start, end] of cases) {
    assert.deepEqual(differingSpan(a, b), { start, end }, `${a} against ${b}`);
  }
});

// The length of a longest common subsequence, by recursion over the lists.
function commonLength(a, b) {
  const memo = new Map();
  const at = (i, j) => {
    if (i === a.length || j === b.length) return 0;
    const key = i * 100 + j;
    if (!memo.has(key)) {
      memo.set(key, a[i] === b[j] ? at(i + 1, j + 1) + 1 : Math.max(at(i + 1, j), at(i, j + 1)));
    }
    return memo.get(key);
  };
  return at(0, 0);
}

test("the rows keep every message of both dumps in order, with as many the same as can be", () => {
  let seed = 9;
  const next = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  const list = () => Array.from({ length: Math.floor(next() * 9) }, () => "abc"[Math.floor(next() * 3)]);
  for (let round = 0; round < 500; round++) {
    const wanted = list();
    const got = list();
    const rows = alignMessages(wanted, got);
    const label = `${wanted.join("")} against ${got.join("")}`;
    assert.deepEqual(rows.filter((r) => r.wanted !== null).map((r) => r.wanted), wanted, label);
    assert.deepEqual(rows.filter((r) => r.got !== null).map((r) => r.got), got, label);
    assert.deepEqual(rows.filter((r) => r.wantedAt !== null).map((r) => r.wantedAt),
      wanted.map((_, k) => k + 1), label);
    assert.deepEqual(rows.filter((r) => r.gotAt !== null).map((r) => r.gotAt), got.map((_, k) => k + 1), label);
    assert.ok(rows.every((r) => (r.kind === "same") === (r.wanted !== null && r.wanted === r.got) ||
      r.kind === "changed"), label);
    assert.equal(rows.filter((r) => r.kind === "same").length, commonLength(wanted, got), label);
  }
});
