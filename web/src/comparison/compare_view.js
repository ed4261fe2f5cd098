// A comparison of two dumps' messages shown as a table: the summary, then
// each message that differs, its changed characters marked and invisible
// ones made visible. The alignment itself is compare.js's.
import { alignMessages, differingSpan, visiblePieces } from "./compare.js";

// A cell (an element named `tag`) showing `line`, the characters of `span`
// marked as changed, invisible ones made visible; "(none)" for no line.
export function comparisonCell(tag, line, span) {
  const element = document.createElement(tag);
  if (line === null) {
    element.textContent = "(none)";
    element.className = "absent";
    return element;
  }
  const parts = span ? [[0, span.start, false], [span.start, line.length - span.end, true],
    [line.length - span.end, line.length, false]] : [[0, line.length, false]];
  for (const [from, to, changed] of parts) {
    if (from >= to) continue;
    const holder = changed ? document.createElement("mark") : element;
    for (const piece of visiblePieces(line, from, to)) {
      if (piece.hidden) {
        const stand = document.createElement("span");
        stand.className = "invisible";
        stand.textContent = piece.text;
        holder.append(stand);
      } else {
        holder.append(piece.text);
      }
    }
    if (changed) element.append(holder);
  }
  return element;
}

// Shows in `view` how the message lines `b` (named `bName`) differ from
// `a` (named `aName`); returns the summary's text.
export function showComparison(view, a, b, aName, bName) {
  view.replaceChildren();
  const summary = document.createElement("p");
  // Told by the caller's status line, once; shown here above the table.
  summary.className = "comparison-summary";
  view.append(summary);
  const rows = alignMessages(a, b).filter((row) => row.kind !== "same");
  if (rows.length === 0) {
    summary.textContent = `Identical: ${aName} and ${bName} hold the same ${a.length} messages.`;
    return summary.textContent;
  }
  const count = (kind) => rows.filter((row) => row.kind === kind).length;
  const told = [["changed", "changed"], ["missing", `only in ${aName}`], ["extra", `only in ${bName}`]]
    .filter(([kind]) => count(kind)).map(([kind, word]) => `${count(kind)} ${word}`);
  summary.textContent = `${aName} and ${bName} differ: ${told.join(", ")} (of ${a.length} and ${b.length} messages).`;
  const table = document.createElement("table");
  table.className = "differences";
  const head = document.createElement("tr");
  for (const title of ["Message", aName, bName]) {
    const th = document.createElement("th");
    th.textContent = title;
    head.append(th);
  }
  table.append(head);
  for (const row of rows) {
    const tr = document.createElement("tr");
    tr.className = row.kind;
    const where = document.createElement("td");
    where.textContent = row.kind === "missing" ? `${row.wantedAt}: only in ${aName}`
      : row.kind === "extra" ? `${row.gotAt}: only in ${bName}` : `${row.wantedAt}: changed`;
    const span = row.kind === "changed" ? differingSpan(row.wanted, row.got) : null;
    tr.append(where, comparisonCell("td", row.wanted, span), comparisonCell("td", row.got, span));
    table.append(tr);
  }
  const scroller = document.createElement("div");
  scroller.className = "scroller";
  scroller.append(table);
  view.append(scroller);
  return summary.textContent;
}
