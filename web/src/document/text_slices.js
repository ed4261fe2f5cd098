// Large texts moved in and out of the editor's document a slice at a time,
// with the page free between slices, so that no frame waits for all of it.
import { Text } from "@codemirror/state";
import { yieldToPage } from "../common/pace.js";

// About how many bytes or characters make a slice.
const SLICE = 1 << 20;

// The text whose UTF-8 is `bytes` as the editor's document, decoded, split
// into lines and built a slice at a time, `pause()` awaited between slices
// so that the page is free: at once, a 50 MB text held the page for over a
// second. A slice ends at the first line break after `size` bytes.
export async function documentOf(bytes, size = SLICE, pause = yieldToPage) {
  // A byte-order mark is the text's own first character.
  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  let doc = null;
  for (let at = 0; ;) {
    // Each slice after the first starts with the line break before it, so
    // that appended it starts a line of its own.
    const cut = bytes.indexOf(10, at + size);
    const piece = Text.of(decoder.decode(bytes.subarray(at, cut === -1 ? bytes.length : cut)).split("\n"));
    doc = doc === null ? piece : doc.append(piece);
    if (cut === -1) return doc;
    at = cut;
    await pause();
  }
}

// The text of the editor's document `doc` in pieces of about a slice each,
// each to the end of the line in which its `size` characters end, its line
// break included, taken as they are asked for.
export function* piecesOf(doc, size = SLICE) {
  for (let at = 0; at < doc.length;) {
    const end = doc.lineAt(Math.min(doc.length, at + size)).to + 1;
    yield doc.sliceString(at, end);
    at = end;
  }
}
