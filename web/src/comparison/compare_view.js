// A comparison of two dumps' messages shown as a table: the summary, then
// each message that differs, its changed characters marked and invisible
// ones made visible. The alignment is compare.js's; what the table says is
// worked out first as plain data (pure), and the view only makes elements
// of it.
import { alignMessages, differingSpan, visiblePieces } from "./compare.js";
import { counted } from "../common/wording.js";

// What a cell shows of `line`, the characters of `span` ({ start, end }, the
// common start and end of a changed line) marked as changed: its parts
// { changed, pieces } with the pieces of visiblePieces; null for no line.
export function cellParts(line, span) {
  if (line === null) return null;
  const parts = span ? [[0, span.start, false], [span.start, line.length - span.end, true],
    [line.length - span.end, line.length, false]] : [[0, line.length, false]];
  return parts.filter(([from, to]) => from < to)
    .map(([from, to, changed]) => ({ changed, pieces: visiblePieces(line, from, to) }));
}

// A cell (an element named `tag`) showing `line` as cellParts gives it;
// "(none)" for no line.
export function comparisonCell(tag, line, span) {
  const element = document.createElement(tag);
  const parts = cellParts(line, span);
  if (parts === null) {
    element.textContent = "(none)";
    element.className = "absent";
    return element;
  }
  for (const { changed, pieces } of parts) {
    const holder = changed ? document.createElement("mark") : element;
    for (const piece of pieces) {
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

// What the comparison of the message lines `b` (named `bName`) with `a`
// (named `aName`) says: { summary, head, rows } with each row's kind, where
// it stands and its two cells ({ line, span }). No rows when they are the same.
export function comparisonOf(a, b, aName, bName) {
  const differing = alignMessages(a, b).filter((row) => row.kind !== "same");
  if (differing.length === 0) {
    return { summary: `Identical: ${aName} and ${bName} hold the same ${counted(a.length, "message")}.`, rows: [] };
  }
  const count = (kind) => differing.filter((row) => row.kind === kind).length;
  const told = [["changed", "changed"], ["missing", `only in ${aName}`], ["extra", `only in ${bName}`]]
    .filter(([kind]) => count(kind)).map(([kind, word]) => `${count(kind)} ${word}`);
  const rows = differing.map((row) => {
    const span = row.kind === "changed" ? differingSpan(row.wanted, row.got) : null;
    return {
      kind: row.kind,
      where: row.kind === "missing" ? `${row.wantedAt}: only in ${aName}`
        : row.kind === "extra" ? `${row.gotAt}: only in ${bName}` : `${row.wantedAt}: changed`,
      cells: [{ line: row.wanted, span }, { line: row.got, span }],
    };
  });
  return {
    summary: `${aName} and ${bName} differ: ${told.join(", ")} (of ${a.length} and ${b.length} messages).`,
    head: ["Message", aName, bName], rows,
  };
}

// A table of class "differences" with the row `head` of titles, in a box
// that scrolls sideways on a narrow screen; `fill(tr, row)` fills the row of
// each of `rows`, whose kind is its class.
export function differencesTable(head, rows, fill, id = null) {
  const table = document.createElement("table");
  if (id) table.id = id;
  table.className = "differences";
  const titles = document.createElement("tr");
  for (const title of head) {
    const th = document.createElement("th");
    th.textContent = title;
    titles.append(th);
  }
  table.append(titles);
  for (const row of rows) {
    const tr = document.createElement("tr");
    tr.className = row.kind;
    fill(tr, row);
    table.append(tr);
  }
  const scroller = document.createElement("div");
  scroller.className = "scroller";
  scroller.append(table);
  return scroller;
}

// A cell of the first column: where the row stands.
export function whereCell(where) {
  const cell = document.createElement("td");
  cell.textContent = where;
  return cell;
}

// Shows in `view` how the message lines `b` (named `bName`) differ from
// `a` (named `aName`); returns the summary's text.
export function showComparison(view, a, b, aName, bName) {
  const { summary, head, rows } = comparisonOf(a, b, aName, bName);
  view.replaceChildren();
  const said = document.createElement("p");
  // Told by the caller's status line, once; shown here above the table.
  said.className = "comparison-summary";
  said.textContent = summary;
  view.append(said);
  if (rows.length === 0) return summary;
  view.append(differencesTable(head, rows, (tr, row) => {
    tr.append(whereCell(row.where), ...row.cells.map(({ line, span }) => comparisonCell("td", line, span)));
  }));
  return summary;
}
