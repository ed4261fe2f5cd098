// Finding a piece of text in a text of any size without holding the page:
// the editor's own search compares a character at a time and held the page
// for a second in a 5 MB text, ten in a 50 MB one. Here the text is taken a
// slice at a time and searched with the browser's own string search, the
// page free between slices.
import { yieldToPage } from "../common/pace.js";

// How many characters of the text are looked through at a time.
const SLICE = 1 << 20;
const BEYOND_ASCII = /[^\x00-\x7f]/;

// The first place from `from` on, ending by `to`, where `needle` stands in the
// text that `slice(a, b)` gives pieces of: { from, to } or null. Without
// `caseSensitive`, letters match whatever their case, as the editor's own
// search matches them. `pause()` is awaited between slices; `size` is the
// length of a slice.
export async function findIn(slice, needle, caseSensitive, from, to, pause = yieldToPage, size = SLICE) {
  if (needle === "") return null;
  const sought = caseSensitive ? needle : needle.toLowerCase();
  // Where both are ASCII, a regular expression that ignores case matches as
  // the small letters do, and needs no small-letter copy of the slice (most
  // of a search's time).
  const pattern = caseSensitive || BEYOND_ASCII.test(needle) ? null
    : new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "i");
  for (let at = from; at + needle.length <= to;) {
    // Slices overlap by the needle's length but one: a match across the cut is found.
    const end = Math.min(to, at + size + needle.length - 1);
    const found = findInPiece(slice(at, end), needle, sought, caseSensitive, pattern);
    if (found >= 0) return { from: at + found, to: at + found + needle.length };
    if (end === to) return null;
    at = end - needle.length + 1;
    await pause();
  }
  return null;
}

// Where `needle` (`sought` in small letters) first stands in `piece`, or -1.
function findInPiece(piece, needle, sought, caseSensitive, pattern) {
  if (caseSensitive) return piece.indexOf(needle);
  if (pattern && !BEYOND_ASCII.test(piece)) return piece.search(pattern);
  const lower = piece.toLowerCase();
  // A letter whose small form is longer (İ) would move the places: that
  // slice is compared letter by letter.
  return lower.length === piece.length ? lower.indexOf(sought) : findLetterwise(piece, needle);
}

function findLetterwise(piece, needle) {
  const sought = [...needle].map((c) => c.toLowerCase());
  const letters = [...piece];
  let offset = 0;
  for (let k = 0; k + sought.length <= letters.length; offset += letters[k].length, k++) {
    if (sought.every((c, i) => letters[k + i].toLowerCase() === c)) return offset;
  }
  return -1;
}

// The query's text as it is meant: \n, \r, \t and \\ stand for those
// characters unless the search is literal, as in the editor's own search.
export const unquoted = (query) => (query.literal ? query.search
  : query.search.replace(/\\([nrt\\])/g, (_, c) => ({ n: "\n", r: "\r", t: "\t" })[c] ?? "\\"));
