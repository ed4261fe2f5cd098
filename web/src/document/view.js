// What the page shows of the document, drawn from the document alone
// (doc_state.js): the save links, the ID fields and what is said of them,
// the incomplete note; and the tool's messages beside the text.
import { checkId } from "../common/ids.js";
import { offer } from "../common/save_links.js";
import { isNote, readableMessage } from "../common/wording.js";
import { backStatus, dumpFileName, idsStatus, textFileName } from "./doc_state.js";

// A status line of the page (`where`: file, text or ids); set only when it
// changes, so that a screen reader tells a result once, not at every pause in typing.
export function statusLines($) {
  return (where, text) => {
    const status = $(`${where}-status`);
    if (status.textContent !== text) status.textContent = text;
  };
}

// Lists `said` (the tool's messages) in `list` beside the text of `editor`,
// each with a button that selects its line, and marks them at their lines.
export function showMessages(list, editor, said) {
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

// The drawing of the document in the page: `draw(doc, before)` draws `doc`,
// `before` being the document drawn last (null at first). `isEmpty()` tells
// whether the text is empty, `textToSave()` gives the text's bytes when its
// link is followed, `opening()` whether an open is under way (an open says
// its own status).
export function documentView($, say, { isEmpty, textToSave, opening }) {
  let drawnEmpty = true;

  // The reason beside an ID field, and the field marked invalid, when its
  // value is no whole number from 0 to 255.
  function showIdError(field, typed) {
    const { value, error } = checkId(typed);
    $(`${field}-error`).textContent = error;
    $(field).setAttribute("aria-invalid", String(value === null));
  }

  return function draw(doc, before) {
    const incomplete = doc.incomplete;
    if (!before || incomplete !== before.incomplete) {
      $("incomplete").hidden = !incomplete;
      $("incomplete").textContent = incomplete === "dump"
        ? "Incomplete: the dump offered holds only the lines before the failure that the messages name."
        : "Incomplete: this is what was converted before the failure that the messages name. " +
          "The rest of the input is missing.";
    }
    const empty = isEmpty();
    if (!before || doc.name !== before.name || doc.incomplete !== before.incomplete || empty !== drawnEmpty) {
      // The bytes are taken when the link is followed, from the document then shown.
      offer($("save-text"), textToSave, textFileName(doc), !empty,
        { incomplete: incomplete === "text" });
      drawnEmpty = empty;
    }
    if (!before || doc.dump !== before.dump || doc.name !== before.name || doc.incomplete !== before.incomplete) {
      const { dump } = doc;
      offer($("save-dump"), () => dump, dumpFileName(doc), dump ? dump.length : 0,
        { incomplete: incomplete === "dump" });
    }
    // A document back by Undo or Redo (an open says its own).
    if (before && !opening() && (doc.file !== before.file || doc.origin !== before.origin ||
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
  };
}
