// The text in the editor made a dump with the document's IDs, and the text's
// bytes as saving it gives them.
import { encode, encodePieces } from "../common/codec.js";
import { yieldToPage } from "../common/pace.js";
import { counted } from "../common/wording.js";
import { dumpHeld, dumpMade, idWords } from "./doc_state.js";
import { NO_IDS } from "./open.js";
import { piecesOf } from "./text_slices.js";

// `editor()` gives the editor; `whenOpened()` the promise that no open is
// under way; `takeFields()` takes the ID fields as typed; `showMessages` lists
// the tool's messages.
export function createDumpMaker({ editor, converter, say, whenOpened, takeFields, showMessages }) {
  const current = () => editor().document();
  // The text's bytes as made after the last pause in typing, for the text and
  // the line end they were made of: a large edited text is not encoded again,
  // all at once, when it is saved.
  let encoded = { text: null, lineEnd: null, bytes: null };
  // The dumps being made of the text.
  let making = 0;

  // What saving the text gives: the bytes it was opened from while unedited,
  // else its bytes in its line end.
  function textToSave() {
    const doc = current();
    if (doc.bytes) return doc.bytes;
    const text = editor().view.state.doc;
    if (encoded.text === text && encoded.lineEnd === doc.lineEnd) return encoded.bytes;
    return encode(editor().text(), doc.lineEnd);
  }

  // The text in the editor as a dump with the document's IDs: { dump, skipped,
  // version } (`skipped` counts the lines left out, `version` is the text's
  // version it was made of), or { reason } when there is none:
  // said as "Nothing sent: <reason>". `of`, where given, is the version of the
  // text it is made for.
  async function makeDump({ of = null } = {}) {
    await whenOpened();
    takeFields();
    const doc = current();
    // Asked for a text that an open has since replaced: the open made its own.
    if (of !== null && doc.version !== of) return { reason: "the text was replaced" };
    const ids = idWords(doc);
    if (ids === null) {
      // Made once the IDs are numbers again.
      editor().change(dumpHeld);
      say("text", `The text was not converted: ${NO_IDS}.`);
      return { reason: NO_IDS };
    }
    const text = editor().view.state.doc;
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
    editor().change((shownNow) => dumpMade(shownNow, { version, ids, dump: result.output, incomplete: failed }));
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

  return { makeDump, textToSave, making: () => making > 0 };
}
