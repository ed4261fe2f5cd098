// The open road: bytes opened or received (a Uint8Array, or a Blob such as a
// chosen file) converted as the console tool would, in the direction chosen,
// and made the document. While an open is under way the text takes no keys
// (they would be lost with the text they were typed into), and a dump is
// made only once it is done.
import { decode } from "../common/codec.js";
import { generatedByIds } from "../common/ids.js";
import { documentName } from "../common/names.js";
import { counted, isNote } from "../common/wording.js";
import { idWords, opened as openedDocument, unsavedWork } from "./doc_state.js";
import { documentOf } from "./text_slices.js";

const DIRECTION_WORDS = { auto: [], "to-text": ["-t"], "to-dump": ["-s"] };

export const NO_IDS = "the IDs are no numbers from 0 to 255";

// `editor()` gives the editor; `direction()` the direction chosen; `confirm`
// asks the user; `takeEdits()` and `takeFields()` take what was typed;
// `makeDump()` makes the text's dump again; `showMessages(messages)` lists
// the tool's messages; `onOpened()` hears that the editor holds a new document.
export function createOpenRoad({ editor, converter, say, confirm, direction, takeEdits, takeFields, makeDump,
  showMessages, onOpened }) {
  const current = () => editor().document();
  // Only the newest open's result is shown.
  let shown = 0;
  // The opens under way, and the promise that they are done.
  let opening = 0;
  let opened = Promise.resolve();
  let openedNow = () => {};

  // Asks before the document with unsaved work is replaced; true to go on.
  function mayReplace(what) {
    const unsaved = unsavedWork(current());
    return !unsaved || confirm(`${unsaved} Put ${what} in its place? (Undo in the editor brings it back.)`);
  }

  function beginOpen() {
    if (opening++ > 0) return;
    opened = new Promise((resolve) => { openedNow = resolve; });
    editor().setReadOnly(true);
  }

  function endOpen() {
    if (--opening > 0) return;
    editor().setReadOnly(false);
    openedNow();
  }

  // Converts `bytes` (a received dump is always a dump) and makes it the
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

  async function convertOpened(bytes, name, { dump, received, tell }) {
    // Taken first: an open begun while this one reads its file's head is newer.
    const ticket = ++shown;
    takeFields();
    const chosen = dump ? "to-text" : direction();
    const head = bytes instanceof Blob ? new Uint8Array(await bytes.slice(0, 200).arrayBuffer())
      : bytes.subarray(0, 200);
    const toText = chosen === "to-text" || (chosen === "auto" && head[0] === 0xf0);
    // The IDs matter only for a dump made from text: those of its first line, or else the fields'.
    const named = toText ? null : generatedByIds(decode(head));
    // IDs out of range there make no dump, as in the fields: the tool would take their low byte.
    const ids = toText ? [] : idWords(named ? { ids: named } : current());
    // The bytes go to the worker: what the page needs of them is taken first.
    const empty = (bytes.size ?? bytes.length) === 0;
    tell(`Converting ${name} ...; the text takes keys again once it is open.`);
    // With IDs that are no numbers, the text is still shown, but no dump made.
    const result = await converter.run({ words: [...DIRECTION_WORDS[chosen], ...(ids ?? [])], input: bytes,
      view: toText ? "output" : "input", textAs: "bytes" });
    if (ticket !== shown) return null;
    if (result.unreadable) throw new Error(`it could not be read (${result.unreadable})`);
    const text = await documentOf(result.textBytes ?? new Uint8Array(0));
    if (ticket !== shown) return null;
    const failed = result.status !== 0;
    const output = result.output ?? new Uint8Array(0);
    const made = !toText && ids !== null ? output : null;
    editor().replace(text, (doc) => openedDocument(doc, {
      name: documentName(name), file: name, lineEnd: result.lineEnd ?? "\n",
      bytes: (toText ? output : result.input) ?? null,
      origin: received ? "received" : "opened", capture: received, firstLine: text.line(1).text,
      dump: made, dumpDue: !toText,
      incomplete: failed && output.length > 0 && (toText ? "text" : made ? "dump" : false),
    }));
    onOpened();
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

  return {
    open, beginOpen, endOpen,
    // Whether an open is under way, and the promise that none is.
    opening: () => opening > 0,
    whenOpened: () => opened,
  };
}
