// The document section: the editor with its document (doc_state.js, carried
// in the editor's state), the ID fields, the typing pause after which the
// text is converted again, and the buttons and links about the text. The open
// road is open.js's, the files chosen and dropped files.js's, the dump made
// make_dump.js's, what is shown of the document view.js's: this module
// builds them on the editor and hands the other sections what they use.
import { makeBytesOnSave } from "../common/save_links.js";
import { idsTyped, savedAs, unsavedWork } from "./doc_state.js";
import { createEditor } from "./editor.js";
import { setUpFiles } from "./files.js";
import { createDumpMaker } from "./make_dump.js";
import { createOpenRoad } from "./open.js";
import { documentView, showMessages as listMessages, statusLines } from "./view.js";

// The section's functions, which the other sections are handed before the
// editor is made; `show()` makes it and wires the section's controls.
export function createDocumentSection({ $, converter, confirm }) {
  let editor = null;
  const current = () => editor.document();
  const say = statusLines($);
  const showMessages = (said) => listMessages($("messages"), editor, said);

  // Typing: the text is converted again once the typing pauses, so that a
  // large text stays quick to edit.
  let typingPause = null;
  function takeEdits() {
    if (typingPause === null) return;
    clearTimeout(typingPause);
    typingPause = null;
  }

  // The fields as typed: a value put there by the browser (a form restored
  // on reload, autofill) fires no input, and is taken before each use.
  const takeFields = () => editor.change((doc) => idsTyped(doc, $("device").value, $("model").value));

  const road = createOpenRoad({
    editor: () => editor, converter, say, confirm, direction: () => $("direction").value, takeEdits, takeFields,
    makeDump: () => maker.makeDump(), showMessages,
    // Heard by the library: an entry it opened is no longer the editor's document.
    onOpened: () => $("text").dispatchEvent(new Event("opened")),
  });
  const maker = createDumpMaker({ editor: () => editor, converter, say, whenOpened: road.whenOpened, takeFields,
    showMessages });
  const { makeDump } = maker;

  function show() {
    const draw = documentView($, say, { isEmpty: () => editor.isEmpty(), textToSave: maker.textToSave,
      opening: road.opening });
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
        const had = current().dumpDue || maker.making();
        takeFields();
        if (had && !road.opening() && typingPause === null) makeDump();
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
    setUpFiles({ $, say, road });
  }

  return {
    show, open: road.open, makeDump, takeEdits,
    documentName: () => current().name,
    // The text of that version was kept as a version of the library's entry.
    onVersionSaved: (version) => editor.change((doc) => (doc.version === version ? savedAs(doc) : doc)),
    // The text, to compare what a device sends back with.
    reference: () => ({ text: editor.text(), lineEnd: current().lineEnd }),
    // The dump of that receive was saved as it arrived.
    onSavedReceived: (capture) => editor.change((doc) => savedAs(doc, { capture })),
  };
}
