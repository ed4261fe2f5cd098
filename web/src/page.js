// The page: wires the file chooser, the editor, the ID fields and the MIDI
// section to the converter. Every conversion is a run of the console tool
// itself in the worker; this module only moves bytes and state between them
// and shows them. The bytes are the truth, the editor shows them as text.
import { decode } from "./codec.js";
import { createConverter } from "./converter.js";
import { completeText, doc, makeBytesOnSave, offer, textBytes } from "./document.js";
import { createEditor, documentOf } from "./editor.js";
import { checkId, generatedByIds } from "./ids.js";
import { setUpLibrary } from "./library_view.js";
import { setUpMidi } from "./midi.js";
import { documentName } from "./names.js";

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

// Lists `messages` beside the text, each with a button that selects its
// line, and marks them at their lines in the editor.
function showMessages(messages) {
  const list = $("messages");
  list.replaceChildren();
  for (const message of messages) {
    const item = document.createElement("li");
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

// Says, or stops saying, which result of a failed run is incomplete: the
// text ("text") or the dump made of it ("dump"); false for none.
function showIncomplete(what) {
  doc.incomplete = what;
  $("incomplete").hidden = !what;
  $("incomplete").textContent = what === "dump"
    ? "Incomplete: the dump offered holds only the lines before the failure that the messages name."
    : "Incomplete: this is what was converted before the failure that the messages name. " +
      "The rest of the input is missing.";
}

// Offers the editor's text; `bytes`, where given, are the bytes it was
// opened from, saved as they are while the text is not edited.
function offerText(bytes = null) {
  offer($("save-text"), bytes ? () => bytes : () => textBytes(editor.text()), `${doc.name}.txt`, !editor.isEmpty(),
    { incomplete: doc.incomplete === "text" });
}

function offerDump(dump, incomplete = false) {
  offer($("save-dump"), () => dump, `${doc.name}.syx`, dump ? dump.length : 0, { incomplete });
}

// ---- The device ID and model ID ----

// The value of an ID field, or null, with the reason beside the field and
// the field marked invalid, when it is no whole number from 0 to 255.
function idOf(field) {
  const { value, error } = checkId($(field).value);
  $(`${field}-error`).textContent = error;
  $(field).setAttribute("aria-invalid", String(value === null));
  return value;
}

function idWords() {
  const device = idOf("device");
  const model = idOf("model");
  return device === null || model === null ? null : ["-d", device, "-m", model];
}

// The fields follow a generated-by line that becomes or changes the first
// line, however it got there; the user may still set them.
function takeIds(firstLine) {
  const ids = generatedByIds(firstLine);
  if (!ids || (ids.device === $("device").value && ids.model === $("model").value)) return;
  $("device").value = ids.device;
  $("model").value = ids.model;
  idWords();
  say("ids", `IDs ${ids.device} and ${ids.model} taken from the text's first line.`);
}

// ---- Converting ----

const DIRECTION_WORDS = { auto: [], "to-text": ["-t"], "to-dump": ["-s"] };
// Only the newest request's result is shown.
let shown = 0;

// Asks before the text with unsaved edits is replaced; true to go on.
function mayReplace(what) {
  return !editor.hasUnsavedEdits() ||
    window.confirm(`The text has edits that were not saved. Put ${what} in its place? ` +
      "(Undo in the editor brings the text back.)");
}

// Converts opened or received bytes, as the console tool would, in the
// direction chosen (a received dump is always a dump); returns the result.
// The status of the section `where` tells the result; none is told without.
async function open(bytes, name, { where = null, dump = false } = {}) {
  const tell = (text) => where && say(where, text);
  if (!mayReplace(name)) {
    tell(`${name} was not opened: the text's edits are kept.`);
    return null;
  }
  doc.name = documentName(name);
  const direction = dump ? "to-text" : $("direction").value;
  const toText = direction === "to-text" || (direction === "auto" && bytes[0] === 0xf0);
  // The IDs matter only for a dump made from text.
  if (!toText) takeIds(decode(bytes.subarray(0, 200)));
  const ids = toText ? [] : idWords();
  if (ids === null) {
    tell(`${name} was not converted: the IDs are no numbers from 0 to 255.`);
    return null;
  }
  const ticket = ++shown;
  // The bytes go to the worker: what the page needs of them is taken first.
  const empty = bytes.length === 0;
  tell(`Converting ${name} ...`);
  const result = await converter.run({ words: [...DIRECTION_WORDS[direction], ...ids], input: bytes,
    view: toText ? "output" : "input" });
  if (ticket !== shown) return null;
  const text = await documentOf(result.text ?? "");
  if (ticket !== shown) return null;
  const failed = result.status !== 0;
  const output = result.output ?? new Uint8Array(0);
  doc.lineEnd = result.lineEnd ?? "\n";
  editor.setText(text);
  showIncomplete(failed && output.length > 0 && (toText ? "text" : "dump"));
  offerDump(toText ? null : output, failed);
  offerText(toText ? output : result.input);
  showMessages(result.messages);
  const count = result.messages.length;
  const told = count ? ` ${count} message${count === 1 ? "" : "s"} beside the text.` : "";
  if (empty) {
    tell(`${name} is empty: nothing to convert.`);
  } else if (failed) {
    tell(output.length > 0 ? `${name} was converted only in part: see the messages.`
      : `${name} was not converted: see the messages.`);
  } else {
    tell((toText ? `${name}: dump converted to text.` : `${name}: text converted to a dump.`) + told);
  }
  return result;
}

// The text in the editor as a dump with the IDs of the fields: the dump, or
// null; `skipped` counts the lines left out.
async function makeDump() {
  const ids = idWords();
  if (ids === null) {
    say("text", "The text was not converted: the IDs are no numbers from 0 to 255.");
    return null;
  }
  const text = completeText(editor.text());
  if (text === "") {
    say("text", "The text is empty: nothing to convert.");
    offerDump(null);
    return null;
  }
  const ticket = ++shown;
  const result = await converter.run({ words: ["-s", ...ids], text, lineEnd: doc.lineEnd, view: "none" });
  if (ticket !== shown) return null;
  const { messages } = result;
  showMessages(messages);
  const failed = result.status !== 0;
  offerDump(result.output, failed);
  if (failed || !result.output) {
    say("text", "The text was not converted: see the messages.");
    return null;
  }
  const skipped = messages.filter((m) => m.text.startsWith("Found invalid character")).length;
  say("text", skipped ? `Text converted to a dump, without ${skipped} skipped lines.`
    : "Text converted to a dump.");
  return { dump: result.output, skipped };
}

async function openFile(file) {
  if (file) await open(new Uint8Array(await file.arrayBuffer()), file.name, { where: "file" });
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
    if (doc.incomplete) showIncomplete(false);
    offerText();
    offerDump(null);
    clearTimeout(typingPause);
    typingPause = setTimeout(() => {
      typingPause = null;
      makeDump();
    }, 500);
  },
  onFirstLine: takeIds,
});
// The editor as scripts and tests reach it.
$("text").editor = editor;

$("wrap").addEventListener("change", () => editor.setWrapping($("wrap").checked));
for (const id of ["save-text", "save-dump"]) makeBytesOnSave($(id), () => editor.markSaved());
for (const field of ["device", "model"]) $(field).addEventListener("input", idWords);
$("make-dump").addEventListener("click", () => {
  takeEdits();
  return makeDump();
});
// A message's line button selects that line of the text.
$("messages").addEventListener("click", (event) => {
  const line = Number(event.target.dataset.line);
  if (line) editor.selectLine(line);
});
// Leaving the page with unsaved edits asks first.
window.addEventListener("beforeunload", (event) => {
  if (!editor.hasUnsavedEdits()) return;
  event.preventDefault();
  event.returnValue = "";
});

// ---- Files: chosen, or dropped anywhere on the page ----

$("file").addEventListener("change", async () => {
  await openFile($("file").files[0]);
  $("file").value = "";  // the same file chosen again is read again
});

let dragDepth = 0;
const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes("Files");
document.addEventListener("dragenter", (event) => {
  event.preventDefault();
  dragDepth++;
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove("dragging");
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = hasFiles(event) ? "copy" : "none";
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove("dragging");
  // A drop on the library imports into it instead.
  if (event.target instanceof Element && event.target.closest("#library")) return;
  const file = event.dataTransfer.files[0];
  if (!file) {
    say("file", "Nothing was opened: what was dropped holds no file. Drop a .syx or .txt file.");
    return;
  }
  openFile(file);
});

// ---- MIDI ----

setUpMidi({
  $, say, converter, editor, open, makeDump, takeEdits,
  reference: () => ({ text: editor.text(), lineEnd: doc.lineEnd }),
});

// ---- The library ----

setUpLibrary({ $, converter, open, makeDump, documentName: () => doc.name });
