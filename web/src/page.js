// The page: wires the file chooser, the editor, the ID fields and the MIDI
// section to the converter. Every conversion is a run of the console tool
// itself in the worker; this module only moves bytes and state between them
// and shows them. The bytes are the truth, the editor shows them as text.
import { decode, encode, encodePieces } from "./common/codec.js";
import { createConverter } from "./converter/converter.js";
import {
  backStatus, dumpFileName, dumpHeld, dumpMade, idsStatus, idsTyped, idWords, opened as openedDocument, savedAs,
  textFileName, unsavedWork,
} from "./document/doc_state.js";
import { makeBytesOnSave, offer } from "./common/save_links.js";
import { createEditor } from "./document/editor.js";
import { checkId, generatedByIds } from "./common/ids.js";
import { setUpLibrary } from "./library/view.js";
import { setUpMidi } from "./midi/midi.js";
import { documentName } from "./common/names.js";
import { yieldToPage } from "./common/pace.js";
import { documentOf, piecesOf } from "./document/text_slices.js";
import { counted, isNote, notOpened, nothingDropped, readableMessage } from "./common/wording.js";

const $ = (id) => document.getElementById(id);

// ---- The converter ----

const FROM_DISK = "This page was opened from disk, where the browser does not let it start its converter. " +
  "Open dumpline-offline.html instead (the page in one file, which works from disk), " +
  "or open the page from a web server.";
const singleFile = $("worker-source") !== null;
const notStarted = (reason) => (location.protocol === "file:" && !singleFile ? FROM_DISK
  : `The converter could not be started here (${reason}).`);
const converter = createConverter(document, notStarted, (reason) => {
  $("from-disk").hidden = false;
  $("from-disk").textContent = notStarted(reason);
});

// ---- The library ----

// Set up before the editor and the rest: the list, which the page's head
// began to read, is then drawn as this script runs. Its functions are called
// only on the user's actions.
setUpLibrary({ $, libraryScript: globalThis.dumplineLibrary, converter, open, makeDump,
  documentName: () => current().name,
  onVersionSaved: (version) => editor.change((doc) => (doc.version === version ? savedAs(doc) : doc)) });

// Once opened from a web server, the page keeps its files for use without a
// network; a new version takes effect at the next load.
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  navigator.serviceWorker.register("sw.js").then((registration) => {
    registration.addEventListener("updatefound", () => {
      const fresh = registration.installing;
      const update = navigator.serviceWorker.controller !== null;
      fresh.addEventListener("statechange", () => {
        if (fresh.state !== "activated") return;
        $("app-status").textContent = update
          ? "A new version of this page is ready: it takes effect when you reload the page."
          : "This page now opens and converts without internet too.";
      });
    });
  }, () => {});
}

// ---- What is shown ----

// A status line; set only when it changes, so that a screen reader tells a
// result once, not at every pause in typing.
function say(where, text) {
  const status = $(`${where}-status`);
  if (status.textContent !== text) status.textContent = text;
}

let editor = null;
const current = () => editor.document();

// Lists `messages` beside the text, each with a button that selects its
// line, and marks them at their lines in the editor.
function showMessages(said) {
  const list = $("messages");
  list.replaceChildren();
  // As the page shows them; each item keeps the tool's own words too.
  const lineText = (number) => (number && number <= editor.view.state.doc.lines
    ? editor.view.state.doc.line(number).text : null);
  const messages = said.map((m) => ({ ...m, said: m.text, text: readableMessage(m.text, lineText(m.line)) }));
  for (const message of messages) {
    const item = document.createElement("li");
    item.dataset.said = message.said;
    // The tool's note on the direction it took is no warning.
    if (isNote(message.said)) item.className = "note";
    if (message.line) {
      const go = document.createElement("button");
      go.type = "button";
      go.className = "line";
      go.dataset.line = message.line;
      go.textContent = `line ${message.line}`;
      go.title = `Select line ${message.line} of the text`;
      item.append(go, ": ");
    }
    item.append(message.text);
    list.append(item);
  }
  editor.showMessages(messages);
}

// The reason beside an ID field, and the field marked invalid, when its
// value is no whole number from 0 to 255.
function showIdError(field, typed) {
  const { value, error } = checkId(typed);
  $(`${field}-error`).textContent = error;
  $(field).setAttribute("aria-invalid", String(value === null));
}

// Draws what the page shows of the document from the document alone: the
// save links, the ID fields and what is said of them, the incomplete note.
// `before` is the document drawn last.
function draw(doc, before) {
  const incomplete = doc.incomplete;
  if (!before || incomplete !== before.incomplete) {
    $("incomplete").hidden = !incomplete;
    $("incomplete").textContent = incomplete === "dump"
      ? "Incomplete: the dump offered holds only the lines before the failure that the messages name."
      : "Incomplete: this is what was converted before the failure that the messages name. " +
        "The rest of the input is missing.";
  }
  const empty = editor.isEmpty();
  if (!before || doc.name !== before.name || doc.incomplete !== before.incomplete || empty !== drawnEmpty) {
    // The bytes are taken when the link is followed, from the document then shown.
    offer($("save-text"), textToSave, textFileName(doc), !empty,
      { incomplete: incomplete === "text" });
    drawnEmpty = empty;
  }
  if (!before || doc.dump !== before.dump || doc.name !== before.name || doc.incomplete !== before.incomplete) {
    const { dump } = doc;
    offer($("save-dump"), () => dump, dumpFileName(doc), dump ? dump.length : 0, { incomplete: incomplete === "dump" });
  }
  // A document back by Undo or Redo (an open says its own).
  if (before && opening === 0 && (doc.file !== before.file || doc.origin !== before.origin ||
      doc.capture !== before.capture)) {
    say("file", backStatus(doc));
  }
  if (!before || doc.ids !== before.ids) {
    for (const field of ["device", "model"]) {
      if ($(field).value !== doc.ids[field]) $(field).value = doc.ids[field];
      showIdError(field, doc.ids[field]);
    }
    say("ids", idsStatus(doc));
  }
}
let drawnEmpty = true;

// The text's bytes as made after the last pause in typing, for the text and
// the line end they were made of: a large edited text is not encoded again,
// all at once, when it is saved.
let encoded = { text: null, lineEnd: null, bytes: null };

// What saving the text gives: the bytes it was opened from while unedited,
// else its bytes in its line end.
function textToSave() {
  const doc = current();
  if (doc.bytes) return doc.bytes;
  const text = editor.view.state.doc;
  if (encoded.text === text && encoded.lineEnd === doc.lineEnd) return encoded.bytes;
  return encode(editor.text(), doc.lineEnd);
}

// ---- Converting ----

const DIRECTION_WORDS = { auto: [], "to-text": ["-t"], "to-dump": ["-s"] };
// Only the newest open's result is shown.
let shown = 0;
// The opens under way: while there are any, the text takes no keys (they
// would be lost with the text they were typed into), and a dump is made
// only once they are done.
let opening = 0;
let opened = Promise.resolve();
let openedNow = () => {};
// The dumps being made of the text.
let making = 0;

// Asks before the document with unsaved work is replaced; true to go on.
function mayReplace(what) {
  const unsaved = unsavedWork(current());
  return !unsaved || window.confirm(`${unsaved} Put ${what} in its place? (Undo in the editor brings it back.)`);
}

const NO_IDS = "the IDs are no numbers from 0 to 255";

// Converts opened or received bytes (a Uint8Array, or a Blob such as a chosen
// file), as the console tool would, in the
// direction chosen (a received dump is always a dump), and makes it the
// document; returns the result. The status of the section `where` tells
// the result, followed by `note`; none is told without. `received`, for a
// received dump, is the number of its receive.
async function open(bytes, name, { where = null, dump = false, note = "", received = 0 } = {}) {
  const tell = (text) => where && say(where, `${text}${note ? ` ${note}` : ""}`);
  if (!mayReplace(name)) {
    const doc = current();
    tell(`${name} was not opened: ${doc.origin === "received" && !doc.edited
      ? "the dump received is kept (it is not saved yet)." : "the text's edits are kept."}`);
    return null;
  }
  takeEdits();
  beginOpen();
  try {
    return await convertOpened(bytes, name, { dump, received, tell });
  } catch (error) {
    // No status is left saying "Converting" for good.
    tell(`${name} was not opened: ${error.message || error}.`);
    return null;
  } finally {
    endOpen();
  }
}

function beginOpen() {
  if (opening++ > 0) return;
  opened = new Promise((resolve) => { openedNow = resolve; });
  editor.setReadOnly(true);
}

function endOpen() {
  if (--opening > 0) return;
  editor.setReadOnly(false);
  openedNow();
}

// The fields as typed: a value put there by the browser (a form restored
// on reload, autofill) fires no input, and is taken before each use.
const takeFields = () => editor.change((doc) => idsTyped(doc, $("device").value, $("model").value));

async function convertOpened(bytes, name, { dump, received, tell }) {
  // Taken first: an open begun while this one reads its file's head is newer.
  const ticket = ++shown;
  takeFields();
  const direction = dump ? "to-text" : $("direction").value;
  const head = bytes instanceof Blob ? new Uint8Array(await bytes.slice(0, 200).arrayBuffer()) : bytes.subarray(0, 200);
  const toText = direction === "to-text" || (direction === "auto" && head[0] === 0xf0);
  // The IDs matter only for a dump made from text: those of its first line, or else the fields'.
  const named = toText ? null : generatedByIds(decode(head));
  // IDs out of range there make no dump, as in the fields: the tool would take their low byte.
  const ids = toText ? [] : idWords(named ? { ids: named } : current());
  // The bytes go to the worker: what the page needs of them is taken first.
  const empty = (bytes.size ?? bytes.length) === 0;
  tell(`Converting ${name} ...; the text takes keys again once it is open.`);
  // With IDs that are no numbers, the text is still shown, but no dump made.
  const result = await converter.run({ words: [...DIRECTION_WORDS[direction], ...(ids ?? [])], input: bytes,
    view: toText ? "output" : "input", textAs: "bytes" });
  if (ticket !== shown) return null;
  if (result.unreadable) throw new Error(`it could not be read (${result.unreadable})`);
  const text = await documentOf(result.textBytes ?? new Uint8Array(0));
  if (ticket !== shown) return null;
  const failed = result.status !== 0;
  const output = result.output ?? new Uint8Array(0);
  const made = !toText && ids !== null ? output : null;
  editor.replace(text, (doc) => openedDocument(doc, {
    name: documentName(name), file: name, lineEnd: result.lineEnd ?? "\n", bytes: (toText ? output : result.input) ?? null,
    origin: received ? "received" : "opened", capture: received, firstLine: text.line(1).text,
    dump: made, dumpDue: !toText, incomplete: failed && output.length > 0 && (toText ? "text" : made ? "dump" : false),
  }));
  // Heard by the library: an entry it opened is no longer the editor's document.
  $("text").dispatchEvent(new Event("opened"));
  showMessages(result.messages);
  const count = result.messages.filter((m) => !isNote(m.text)).length;
  const told = count ? ` ${counted(count, "message")} beside the text.` : "";
  if (empty) {
    tell(`${name} is empty: nothing to convert.`);
  } else if (ids === null) {
    tell(`${name} was opened, but no dump made of it: ${NO_IDS}.`);
  } else if (failed) {
    tell(output.length > 0 ? `${name} was converted only in part: see the messages.`
      : `${name} was not converted: see the messages.`);
  } else if (toText) {
    tell(`${name}: dump converted to text.${told}`);
  } else if (output.length === 0) {
    tell(`${name} holds no message: there is no dump to save or send.${told}`);
  } else {
    tell(`${name}: text converted to a dump.${told}`);
  }
  // IDs typed while it was converted: its dump is made again with them.
  if (made && idWords(current())?.join(" ") !== ids.join(" ")) makeDump();
  return result;
}

// The text in the editor as a dump with the document's IDs: { dump, skipped,
// version } (`skipped` counts the lines left out, `version` is the text's
// version it was made of), or { reason } when there is none:
// said as "Nothing sent: <reason>". `of`, where given, is the version of the
// text it is made for.
async function makeDump({ of = null } = {}) {
  await opened;
  takeFields();
  const doc = current();
  // Asked for a text that an open has since replaced: the open made its own.
  if (of !== null && doc.version !== of) return { reason: "the text was replaced" };
  const ids = idWords(doc);
  if (ids === null) {
    // Made once the IDs are numbers again.
    editor.change(dumpHeld);
    say("text", `The text was not converted: ${NO_IDS}.`);
    return { reason: NO_IDS };
  }
  const text = editor.view.state.doc;
  if (text.length === 0) {
    say("text", "The text is empty: nothing to convert.");
    return { reason: "the text is empty" };
  }
  const { version, lineEnd } = doc;
  making++;
  const result = await (async () => {
    // The text's bytes made a slice at a time, the page free between slices:
    // made at once, a 50 MB text held the page for a second. They are also
    // what saving the text gives while it stays as it is.
    const bytes = await encodePieces(piecesOf(text), lineEnd, yieldToPage);
    encoded = { text, lineEnd, bytes };
    // The tool is given the text with a line end after its last line: the
    // page's own text is no file cut short.
    const complete = text.sliceString(text.length - 1) === "\n";
    const input = complete ? bytes : new Blob([bytes, encode("\n", lineEnd)]);
    return converter.run({ words: ["-s", ...ids], input, lineEnd, view: "none" });
  })().finally(() => making--);
  // A text or IDs changed meanwhile are converted again, by the change.
  const now = current();
  if (now.version !== version || idWords(now)?.join(" ") !== ids.join(" ")) {
    return { reason: "the text or the IDs changed while it was converted" };
  }
  const { messages } = result;
  showMessages(messages);
  const failed = result.status !== 0;
  editor.change((shownNow) => dumpMade(shownNow, { version, ids, dump: result.output, incomplete: failed }));
  if (failed || !result.output) {
    say("text", "The text was not converted: see the messages.");
    return { reason: "the text was not converted (see the messages)" };
  }
  if (result.output.length === 0) {
    say("text", "The text holds no message: there is no dump to save or send.");
    return { reason: "the text holds no message" };
  }
  const skipped = messages.filter((m) => m.text.startsWith("Found invalid character")).length;
  say("text", skipped ? `Text converted to a dump, without ${counted(skipped, "skipped line")}.`
    : "Text converted to a dump.");
  return { dump: result.output, skipped, version };
}

// ---- The editor and typing ----

// Typing: the text is converted again once the typing pauses, so that a
// large text stays quick to edit.
let typingPause = null;

function takeEdits() {
  if (typingPause === null) return;
  clearTimeout(typingPause);
  typingPause = null;
}

editor = createEditor($("text"), {
  label: "The text, one line per message",
  onEdit: () => {
    clearTimeout(typingPause);
    const of = current().version;
    typingPause = setTimeout(() => {
      typingPause = null;
      makeDump({ of });
    }, 500);
  },
  onChange: draw,
});
// The editor as scripts and tests reach it.
$("text").editor = editor;
draw(current(), null);

$("wrap").addEventListener("change", () => editor.setWrapping($("wrap").checked));
for (const id of ["save-text", "save-dump"]) makeBytesOnSave($(id), () => editor.change(savedAs));
// IDs typed go into the document at once; a dump made with others, or held
// back by IDs that were no numbers, is made again.
for (const field of ["device", "model"]) {
  $(field).addEventListener("input", () => {
    const had = current().dumpDue || making > 0;
    takeFields();
    if (had && opening === 0 && typingPause === null) makeDump();
  });
}
$("make-dump").addEventListener("click", () => {
  takeEdits();
  return makeDump();
});
// A message's line button selects that line of the text.
$("messages").addEventListener("click", (event) => {
  const line = Number(event.target.dataset.line);
  if (line) editor.selectLine(line);
});
// Leaving the page with unsaved work (edits, a dump received) asks first.
window.addEventListener("beforeunload", (event) => {
  if (!unsavedWork(current())) return;
  event.preventDefault();
  event.returnValue = "";
});

// ---- Files: chosen, or dropped anywhere on the page ----

// Opens `file`, saying after the result `note`; a file the browser cannot
// read (a folder, a file gone) is said so.
async function openFile(file, note = "") {
  if (!file) return;
  // From the moment it is chosen: a key pressed while a large file is read is refused, not lost.
  beginOpen();
  try {
    // The file itself goes to the worker, which reads it: read here, a 50 MB
    // file held the page while its bytes were put together. Its first bytes
    // tell at once whether it can be read at all.
    try {
      await file.slice(0, 1).arrayBuffer();
    } catch (error) {
      say("file", `${file.name} could not be read (${error.message || error.name}): ` +
        `open a .syx or .txt file.${note ? ` ${note}` : ""}`);
      return;
    }
    await open(file, file.name, { where: "file", note });
  } finally {
    endOpen();
  }
}

$("file").addEventListener("change", async () => {
  await openFile($("file").files[0]);
  $("file").value = "";  // the same file chosen again is read again
});

// Dragging: files may be dropped anywhere, and open; text dragged within the
// editor is the editor's own (it moves), and anything else is refused.
let dragDepth = 0;
const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes("Files");
const inEditor = (event) => event.composedPath().includes($("text"));
document.addEventListener("dragenter", (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  dragDepth++;
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (!hasFiles(event)) return;
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove("dragging");
});
document.addEventListener("dragover", (event) => {
  if (!hasFiles(event) && inEditor(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = hasFiles(event) ? "copy" : "none";
});
document.addEventListener("drop", (event) => {
  dragDepth = 0;
  document.body.classList.remove("dragging");
  // A drop on the library imports into it instead.
  if (event.target instanceof Element && event.target.closest("#library")) return;
  if (!hasFiles(event) && inEditor(event)) return;
  event.preventDefault();
  // Folders are told from files while the drop lasts; their entries are gone after.
  const dropped = [...event.dataTransfer.items].filter((item) => item.kind === "file").map((item) => ({
    file: item.getAsFile(), folder: item.webkitGetAsEntry?.()?.isDirectory === true }));
  const files = dropped.filter((d) => !d.folder && d.file).map((d) => d.file);
  const folders = dropped.filter((d) => d.folder).map((d) => d.file?.name ?? "a folder");
  if (files.length === 0) {
    say("file", nothingDropped(folders));
    return;
  }
  openFile(files[0], notOpened(files.slice(1).map((f) => f.name), folders));
});

// ---- MIDI ----

setUpMidi({
  $, say, converter, editor, open, makeDump, takeEdits,
  reference: () => ({ text: editor.text(), lineEnd: current().lineEnd }),
  onSavedReceived: (capture) => editor.change((doc) => savedAs(doc, { capture })),
});
