// The document (doc_state.js) carried beside the text in the editor's state:
// `change` applies a transition, `restore` brings back an identity. A change
// of the text that comes with neither is an edit; Undo and Redo bring back,
// with the text, the identity it had. No view: the page's editor (editor.js)
// and the unit tests build their states from the same field and transactions.
import { StateEffect, StateField, Transaction } from "@codemirror/state";
import { invertedEffects, isolateHistory } from "@codemirror/commands";
import { edited, followFirstLine, identityOf, initialDocument, restored, sameIdentity } from "./doc_state.js";

export const change = StateEffect.define();
const restore = StateEffect.define();
const firstLine = (text) => text.line(1).text;

export const documentField = StateField.define({
  create: initialDocument,
  update(doc, tr) {
    let next = doc;
    // A transition that came with a change of the text replaced it: no edit.
    let replaced = false;
    let back = false;
    for (const effect of tr.effects) {
      if (effect.is(change)) {
        next = effect.value(next);
        replaced = true;
      } else if (effect.is(restore)) {
        next = restored(next, effect.value);
        back = true;
      }
    }
    // A text brought back by Undo or Redo comes with the IDs it had, typed
    // over its generated-by line or not: its first line gives none again.
    if (!tr.docChanged || back) return next;
    if (!replaced) next = edited(next);
    const line = firstLine(tr.state.doc);
    return replaced || line !== firstLine(tr.startState.doc) ? followFirstLine(next, line) : next;
  },
});

// What Undo restores of a change that changed the text and its identity, and
// what Redo restores after an Undo that brought an identity back, even the
// same: without it, Redo would take the text's return for an edit, and a
// generated-by first line would override the IDs typed over it.
export const undoIdentity = invertedEffects.of((tr) => {
  const before = tr.startState.field(documentField);
  const back = tr.effects.some((effect) => effect.is(restore));
  return tr.docChanged && (back || !sameIdentity(before, tr.state.field(documentField)))
    ? [restore.of(identityOf(before))] : [];
});

// The transaction that applies `transition(doc)` to the document, the text
// unchanged, and that Undo does not take back.
export const changeSpec = (transition) => ({
  effects: change.of(transition), annotations: Transaction.addToHistory.of(false),
});

// The transaction that puts `text` (a string or a Text) in place of the
// whole text of `state` with the document `transition(doc)` gives, as one
// step that Undo takes back, the document's identity with the text.
export const replaceSpec = (state, text, transition) => ({
  changes: { from: 0, to: state.doc.length, insert: text }, effects: change.of(transition),
  selection: { anchor: 0 }, scrollIntoView: true, annotations: isolateHistory.of("full"),
});
