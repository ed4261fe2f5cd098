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
