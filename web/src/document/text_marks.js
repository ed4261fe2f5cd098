// What the editor marks in each line of the text as it is typed: the
// generated-by line, comments, and the letters that a dump cannot carry.
// Pure: the editor (editor.js) turns the marks into its decorations.
import { GENERATED_BY } from "../common/ids.js";

const COMMENT = /[#;]/;
const BEYOND_ASCII = /[^\x00-\x7f]+/g;

// The marks of the line `text` (the first line of the text when `first`),
// in order: { from, to, kind } with kind "generated-by" (the whole line, a
// generated-by line that stands first), "comment" (from # or ; to the end),
// or "beyond-ascii" (letters of 0x80 and above that skip the line). The
// tool cuts a comment off before it looks for such letters: one inside a
// comment skips nothing and is not marked.
export function lineMarks(text, first) {
  const start = text.search(COMMENT);
  const marks = [...(start < 0 ? text : text.slice(0, start)).matchAll(BEYOND_ASCII)]
    .map((match) => ({ from: match.index, to: match.index + match[0].length, kind: "beyond-ascii" }));
  if (first && GENERATED_BY.test(text)) return [{ from: 0, to: text.length, kind: "generated-by" }, ...marks];
  if (start >= 0) marks.push({ from: start, to: text.length, kind: "comment" });
  return marks;
}
