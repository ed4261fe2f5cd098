// The document in the page: one value, changed only by the transitions
// below, from which the page draws what it shows, offers to save and sends.
// Pure: no DOM, no editor. The editor carries the value beside its text in
// one state (editor.js), so that one transaction changes both and Undo
// restores both.
//
// The value:
//   name      the name it is saved under, without extension (name.txt, name.syx)
//   file      the name of the file it was opened from, or received as; "" when typed
//   lineEnd   the line end of its text file: "\n", "\r\n" or "\r"
//   origin    where it came from: "typed", "opened" (a file) or "received" (MIDI)
//   capture   for a received document, the number of the receive it came from
//   ids       { device, model, from }: the IDs as the fields hold them (strings,
//             checked where used), and whence: "default", "first line" (a
//             generated-by line), "typed" (the fields) or "kept" (a document
//             whose first line names none keeps the IDs set before)
//   bytes     the bytes of the text file as opened, saved as they are while the
//             text is not edited; null once edited, or for a typed text
//   edited    whether the user has changed the text since it came
//   saved     whether nothing of it would be lost: a file as opened, or saved
//             since its last change (a received dump is unsaved until saved)
//   version   counts the changes of the text: a dump made of an older text is
//             not taken
//   dump      the dump made of the text with these IDs, or null (none, stale,
//             or not yet made)
//   dumpDue   whether the text's dump is made again when the IDs change: once
//             one was made of it, or asked for and held back by IDs that are
//             no numbers (a dump opened shows its text, and makes none of it
//             until asked)
//   incomplete false, or which result of a failed run is incomplete: "text"
//             (the text shown, cut short until it is edited, whatever dump is
//             made of it) or "dump" (the dump offered)
import { checkId, generatedByIds } from "../common/ids.js";

export function initialDocument() {
  return {
    name: "preset", file: "", lineEnd: "\n", origin: "typed", capture: 0,
    ids: { device: "127", model: "127", from: "default" },
    bytes: null, edited: false, saved: true, version: 0, dump: null, dumpDue: false, incomplete: false,
  };
}

// The part of the document that Undo and Redo restore with its text; the rest
// (saved or not, the dump made) follows from the text and the IDs.
const IDENTITY = ["name", "file", "lineEnd", "origin", "capture", "ids", "bytes", "edited"];

export function identityOf(doc) {
  return Object.fromEntries(IDENTITY.map((key) => [key, doc[key]]));
}

export function sameIdentity(a, b) {
  return IDENTITY.every((key) => (key === "ids"
    ? a.ids.device === b.ids.device && a.ids.model === b.ids.model && a.ids.from === b.ids.from
    : a[key] === b[key]));
}

// The IDs follow a generated-by line that is, or becomes, the first line; a
// first line that is none no longer names them, and they are kept.
export function followFirstLine(doc, firstLine) {
  const ids = generatedByIds(firstLine);
  if (!ids) return doc.ids.from === "first line" ? { ...doc, ids: { ...doc.ids, from: "kept" } } : doc;
  if (ids.device === doc.ids.device && ids.model === doc.ids.model && doc.ids.from === "first line") return doc;
  return { ...doc, ids: { ...ids, from: "first line" }, dump: null };
}

// A file opened or a dump received (`file`) takes the editor's place, with
// the result of its conversion, saved as `name`. `firstLine` is its text's
// first line: a generated-by line sets the IDs, else the IDs set before are kept.
// `dumpDue`: a text opened is converted to a dump, made or held back by the IDs.
export function opened(doc, { name, file, lineEnd, bytes = null, origin = "opened", capture = 0, firstLine, dump = null,
  dumpDue = dump !== null, incomplete = false }) {
  const named = generatedByIds(firstLine);
  return {
    ...doc, name, file, lineEnd, origin, capture: origin === "received" ? capture : 0, bytes,
    edited: false, saved: origin !== "received", version: doc.version + 1, dump, dumpDue, incomplete,
    ids: named ? { ...named, from: "first line" } : { ...doc.ids, from: doc.ids.from === "default" ? "default" : "kept" },
  };
}

// The user changed the text: it is no longer the file's bytes, its dump is
// made again once the typing pauses, and it is unsaved.
export function edited(doc) {
  return { ...doc, edited: true, bytes: null, saved: false, version: doc.version + 1, dump: null, dumpDue: false,
    incomplete: false };
}

// Undo or Redo brought back a text with the identity it had: a file as it was
// opened is its file again, and the empty text of a new page is nothing to
// lose; anything else (edits, a dump received) is unsaved.
export function restored(doc, identity) {
  return { ...doc, ...identity, saved: identity.origin !== "received" && !identity.edited, version: doc.version + 1,
    dump: null, dumpDue: false, incomplete: false };
}

// IDs typed into the fields: a dump made with others is no longer offered.
export function idsTyped(doc, device, model) {
  if (device === doc.ids.device && model === doc.ids.model) return doc;
  return { ...doc, ids: { device, model, from: "typed" }, dump: null,
    incomplete: doc.incomplete === "dump" ? false : doc.incomplete };
}

// A dump made of the text of `version` with `ids` (the command-line words):
// taken only while the text and the IDs are still those. A text cut short
// stays so, whatever its dump.
export function dumpMade(doc, { version, ids, dump, incomplete = false }) {
  const now = idWords(doc);
  if (version !== doc.version || now === null || now.join(" ") !== ids.join(" ")) return doc;
  return { ...doc, dump: dump && dump.length ? dump : null, dumpDue: true,
    incomplete: doc.incomplete === "text" ? "text" : incomplete ? "dump" : false };
}

// A dump asked for that IDs that are no numbers held back: it is made once
// they are.
export const dumpHeld = (doc) => ({ ...doc, dumpDue: true });

// Saved as text or dump, or (`capture`) the dump as received: the latter
// keeps the document only when it is that capture, unedited (only a received
// document has a capture).
export function savedAs(doc, { capture = 0 } = {}) {
  if (capture && !(doc.capture === capture && !doc.edited)) return doc;
  return doc.saved ? doc : { ...doc, saved: true };
}

// ---- What the page draws from it ----

// The IDs as the tool's words, or null when either is no whole number from 0 to 255.
export function idWords(doc) {
  const device = checkId(doc.ids.device).value;
  const model = checkId(doc.ids.model).value;
  return device === null || model === null ? null : ["-d", device, "-m", model];
}

export const textFileName = (doc) => `${doc.name}.txt`;
export const dumpFileName = (doc) => `${doc.name}.syx`;

// What the page says of the IDs: whence they came, true of the document shown.
export function idsStatus(doc) {
  const { device, model, from } = doc.ids;
  if (idWords(doc) === null) return "";
  if (from === "first line") return `IDs ${device} and ${model} taken from the text's first line.`;
  if (from === "kept") return `The text's first line names no IDs: a dump made of it carries ${device} and ${model}, set here.`;
  return "";
}

// What the file status says when Undo or Redo brought the document back.
export function backStatus(doc) {
  if (doc.origin === "typed") return "Undo or Redo: back to the text typed here.";
  const what = doc.origin === "received" ? `the dump received, ${doc.file}` : doc.file;
  return `Undo or Redo: back to ${what}${doc.edited ? ", with its edits" : ""}${doc.saved ? "" : " (not saved)"}.`;
}

// The question before the document is replaced, or null when nothing would be lost.
export function unsavedWork(doc) {
  if (doc.saved) return null;
  // Unsaved and unedited is a dump received: all else is saved as it comes.
  return doc.edited ? "The text has edits that were not saved." : "The dump received was not saved.";
}
