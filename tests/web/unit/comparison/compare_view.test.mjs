import { test } from "node:test";
import assert from "node:assert/strict";
import { installDocument, shape } from "../dom_stand_in.mjs";
import {
  cellParts, comparisonCell, comparisonOf, showComparison,
} from "../../../../web/src/comparison/compare_view.js";

installDocument();

test("a cell shows the line, its changed part marked, invisible characters by stand-ins", () => {
  const pieces = (parts) => parts.map(({ changed, pieces }) => [changed, pieces.map((p) => (p.hidden ? `[${p.text}]` : p.text))]);
  assert.equal(cellParts(null, null), null);
  assert.deepEqual(pieces(cellParts("KNOB 1 ", null)), [[false, ["KNOB 1", "[·]"]]]);
  // The common start and end stay plain; what lies between is marked.
  assert.deepEqual(pieces(cellParts("KNOB 17 CC", { start: 5, end: 3 })), [[false, ["KNOB "]], [true, ["17"]],
    [false, [" CC"]]]);
  // Nothing marked where nothing lies between; no empty part at either end.
  assert.deepEqual(pieces(cellParts("AB", { start: 2, end: 0 })), [[false, ["AB"]]]);
  assert.deepEqual(pieces(cellParts("AB", { start: 0, end: 1 })), [[true, ["A"]], [false, ["B"]]]);
  assert.deepEqual(pieces(cellParts("", { start: 0, end: 0 })), []);

  assert.deepEqual(shape(comparisonCell("td", null, null)), ["td.absent", "(none)"]);
  assert.deepEqual(shape(comparisonCell("td", "A\u0001B C ", { start: 1, end: 2 })),
    ["td", "A", ["mark", ["span.invisible", "\u2401"], "B "], "C", ["span.invisible", "·"]]);
  assert.deepEqual(shape(comparisonCell("span", "plain", null)), ["span", "plain"]);
});

test("a comparison says what differs, each row where it stands and its two cells", () => {
  const same = comparisonOf(["a"], ["a"], "X", "Y");
  assert.deepEqual(same, { summary: "Identical: X and Y hold the same 1 message.", rows: [] });
  assert.equal(comparisonOf(["a", "b"], ["a", "b"], "X", "Y").summary, "Identical: X and Y hold the same 2 messages.");
  assert.equal(comparisonOf([], [], "X", "Y").summary, "Identical: X and Y hold the same 0 messages.");

  const { summary, head, rows } = comparisonOf(["a", "KNOB 1", "gone", "c"], ["a", "KNOB 2", "c", "new"],
    '"first"', "the text");
  assert.equal(summary, '"first" and the text differ: 1 changed, 1 only in "first", 1 only in the text (of 4 and 4 messages).');
  assert.deepEqual(head, ["Message", '"first"', "the text"]);
  assert.deepEqual(rows, [
    { kind: "changed", where: "2: changed", cells: [{ line: "KNOB 1", span: { start: 5, end: 0 } },
      { line: "KNOB 2", span: { start: 5, end: 0 } }] },
    { kind: "missing", where: '3: only in "first"', cells: [{ line: "gone", span: null }, { line: null, span: null }] },
    { kind: "extra", where: "4: only in the text", cells: [{ line: null, span: null }, { line: "new", span: null }] },
  ]);
  // Only the kinds there are are told.
  assert.equal(comparisonOf(["a"], [], "X", "Y").summary, "X and Y differ: 1 only in X (of 1 and 0 messages).");
  assert.equal(comparisonOf([], ["a", "b"], "X", "Y").summary, "X and Y differ: 2 only in Y (of 0 and 2 messages).");
});

test("the view shows the summary, then the table of the rows in a box that scrolls", () => {
  const view = document.createElement("div");
  view.append("what was there before");
  assert.equal(showComparison(view, ["a"], ["a"], "X", "Y"), "Identical: X and Y hold the same 1 message.");
  assert.deepEqual(shape(view), ["div", ["p.comparison-summary", "Identical: X and Y hold the same 1 message."]]);

  const summary = showComparison(view, ["KNOB 1", "b"], ["KNOB 2"], "X", "Y");
  assert.equal(summary, "X and Y differ: 1 changed, 1 only in X (of 2 and 1 messages).");
  assert.deepEqual(shape(view), ["div", ["p.comparison-summary", summary], ["div.scroller", ["table.differences",
    ["tr", ["th", "Message"], ["th", "X"], ["th", "Y"]],
    ["tr.changed", ["td", "1: changed"], ["td", "KNOB ", ["mark", "1"]], ["td", "KNOB ", ["mark", "2"]]],
    ["tr.missing", ["td", "2: only in X"], ["td", "b"], ["td.absent", "(none)"]],
  ]]]);
});
