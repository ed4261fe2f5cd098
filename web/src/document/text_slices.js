// Large texts moved in and out of the editor's document a slice at a time,
// with the page free between slices, so that no frame waits for all of it.
import { Text } from "@codemirror/state";
import { yieldToPage } from "../common/pace.js";

// About how many bytes or characters make a slice.
const SLICE = 1 << 20;

// The text whose UTF-8 is `bytes` as the editor's document, decoded, split
// into lines and built a slice at a time with the page free between slices:
// at once, a 50 MB text held the page for over a second.
export async function documentOf(bytes, size = SLICE) {
  // A byte-order mark is the text's own first character.
  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  let doc = null;
  for (let at = 0; ;) {
    // Each slice after the first starts with the line break before it, so
    // that appended it starts a line of its own.
    const cut = bytes.length - at > size ? bytes.indexOf(10, at + size) : -1;
    const piece = Text.of(decoder.decode(bytes.subarray(at, cut === -1 ? bytes.length : cut)).split("\n"));
    doc = doc === null ? piece : doc.append(piece);
    if (cut === -1) return doc;
    at = cut;
    await yieldToPage();
  }
}

// The text of the editor's document `doc` in pieces of about a slice each,
// each cut just after a line break but the last, taken as they are asked for.
export function* piecesOf(doc, size = SLICE) {
  for (let at = 0; at < doc.length;) {
    let end = Math.min(doc.length, at + size);
    if (end < doc.length) end = Math.min(doc.length, doc.lineAt(end).to + 1);
    yield doc.sliceString(at, end);
    at = end;
  }
}
