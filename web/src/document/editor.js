// The editor: CodeMirror 6, which draws only the lines in view, so that a
// text of any size opens and takes keys at once. It shows the text that the
// codec makes of the bytes (a line break is the file's own line end, a byte
// that a text cannot show is a mark) and gives the same text back; the tool's
// messages stand at their lines.
import { Compartment, EditorSelection, EditorState, Prec, RangeSetBuilder } from "@codemirror/state";
import {
  Decoration, drawSelection, EditorView, highlightActiveLine, highlightSpecialChars, keymap,
  lineNumbers, ViewPlugin,
} from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import {
  findNext, getSearchQuery, gotoLine, highlightSelectionMatches, search, searchKeymap,
} from "@codemirror/search";
import { lintGutter, lintKeymap, setDiagnostics } from "@codemirror/lint";
import { findIn, unquoted } from "./find.js";
import { lineMarks } from "./text_marks.js";
import { change, changeSpec, documentField, replaceSpec, undoIdentity } from "./doc_field.js";
import { yieldToPage } from "../common/pace.js";

const marks = {
  "generated-by": Decoration.line({ class: "cm-generated-by" }),
  comment: Decoration.mark({ class: "cm-comment" }),
  "beyond-ascii": Decoration.mark({
    class: "cm-beyond-ascii",
    attributes: { title: "A dump cannot carry this character: the line is skipped" },
  }),
};

// Comments, the generated-by line, and characters that a dump cannot carry
// (text_marks.js), marked as they are typed, in the lines in view only.
function textMarks(view) {
  const builder = new RangeSetBuilder();
  for (const { from, to } of view.visibleRanges) {
    for (let at = from; at <= to;) {
      const line = view.state.doc.lineAt(at);
      for (const mark of lineMarks(line.text, line.number === 1)) {
        // A line's own mark stands at its start.
        const end = mark.kind === "generated-by" ? line.from : line.from + mark.to;
        builder.add(line.from + mark.from, end, marks[mark.kind]);
      }
      at = line.to + 1;
    }
  }
  return builder.finish();
}

const marking = ViewPlugin.fromClass(class {
  constructor(view) { this.decorations = textMarks(view); }

  update(update) {
    if (update.docChanged || update.viewportChanged) this.decorations = textMarks(update.view);
  }
}, { decorations: (plugin) => plugin.decorations });

// Search: a plain search (no regular expression, no whole words) looks
// through the text a slice at a time (find.js); the editor's own does the rest.
let searching = 0;

// Selects the next match after the selection, from the start again past the
// end, as the editor's "find next" does, without holding the page.
function findNextQuickly(view) {
  const query = getSearchQuery(view.state);
  if (!query.valid || query.regexp || query.wholeWord || query.test) return findNext(view);
  const ticket = ++searching;
  const { doc } = view.state;
  const { from: selFrom, to: selTo } = view.state.selection.main;
  const needle = unquoted(query);
  const slice = (a, b) => doc.sliceString(a, b);
  const stale = () => ticket !== searching || view.state.doc !== doc;
  const pause = async () => {
    await yieldToPage();
    if (stale()) throw new Error("stale");
  };
  (async () => {
    const match = await findIn(slice, needle, query.caseSensitive, selTo, doc.length, pause) ??
      await findIn(slice, needle, query.caseSensitive, 0, Math.min(doc.length, selFrom + needle.length), pause);
    if (stale() || !match || (match.from === selFrom && match.to === selTo)) return;
    view.dispatch({
      selection: EditorSelection.single(match.from, match.to),
      effects: [EditorView.scrollIntoView(match.from, { y: "center" }),
        EditorView.announce.of(`Found on line ${doc.lineAt(match.from).number}.`)],
      userEvent: "select.search",
    });
  })().catch(() => {});  // given up for a newer search or an edit
  return true;
}

// Enter in the search field and the panel's "next" button take the quick
// search; `root` is the editor's shadow root.
function quickFindIn(root, view) {
  root.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.shiftKey || event.target.name !== "search") return;
    event.preventDefault();
    event.stopPropagation();
    findNextQuickly(view);
  }, true);
  root.addEventListener("click", (event) => {
    if (event.target.name !== "next" || !event.target.closest(".cm-search")) return;
    event.stopPropagation();
    findNextQuickly(view);
  }, true);
}

// The editor's look. Its styles live in the editor's shadow root, where they
// need no exception in the page's Content-Security-Policy; the colours are
// the page's own (custom properties reach into a shadow root), light or dark.
const look = EditorView.theme({
  "&": { height: "24rem", fontSize: "0.9rem", backgroundColor: "var(--field)", color: "var(--text)" },
  "&.cm-focused": { outline: "3px solid var(--focus)", outlineOffset: "2px" },
  // Scrollbars in the page's colours: Firefox drew a white one in the dark.
  ".cm-scroller": { fontFamily: "ui-monospace, monospace", scrollbarColor: "var(--border) var(--field)" },
  ".cm-content": { caretColor: "var(--text)" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--text)" },
  ".cm-gutters": { backgroundColor: "var(--background)", color: "var(--quiet)",
    borderRight: "1px solid var(--border)" },
  ".cm-activeLine": { backgroundColor: "var(--active-line)" },
  ".cm-activeLineGutter": { backgroundColor: "var(--active-line)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground":
    { backgroundColor: "var(--selection)" },
  ".cm-comment": { color: "var(--comment)", fontStyle: "italic" },
  ".cm-generated-by": { color: "var(--generated)", fontWeight: "bold" },
  ".cm-beyond-ascii": { color: "var(--beyond-ascii)", textDecoration: "underline wavy" },
  ".cm-panels": { backgroundColor: "var(--background)", color: "var(--text)" },
  ".cm-tooltip": { backgroundColor: "var(--field)", color: "var(--text)", border: "1px solid var(--border)" },
  ".cm-textfield, .cm-button": { backgroundColor: "var(--field)", color: "var(--text)" },
});

// Light or dark, for the editor's own drawing and the browser's (scrollbars).
const schemes = [false, true].map((isDark) => [EditorView.darkTheme.of(isDark),
  EditorView.theme({ "&": { colorScheme: isDark ? "dark" : "light" } })]);

// An editor in `host`, drawn in a shadow root of it. `onChange(doc, before,
// update)` hears each change of the document, `onEdit(update)` each change of
// the text that is no replacement (the user's typing, Undo, Redo, a move).
export function createEditor(host, { label, onChange, onEdit }) {
  const wrapping = new Compartment();
  const darkness = new Compartment();
  const readOnly = new Compartment();
  const dark = window.matchMedia("(prefers-color-scheme: dark)");
  const root = host.attachShadow({ mode: "open" });
  const view = new EditorView({
    parent: root,
    root,
    state: EditorState.create({
      doc: "",
      extensions: [
        // Only LF breaks a line: a CR is a mark of the codec, kept as a byte.
        EditorState.lineSeparator.of("\n"),
        documentField,
        undoIdentity,
        readOnly.of([]),
        lineNumbers(),
        lintGutter(),
        highlightSpecialChars(),
        history(),
        drawSelection(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        search({ top: true }),
        Prec.high(keymap.of(["Mod-g", "F3"].map((key) => ({ key, run: findNextQuickly,
          scope: "editor search-panel", preventDefault: true })))),
        keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap,
          { key: "Mod-Alt-g", run: gotoLine }]),
        marking,
        look,
        wrapping.of([]),
        darkness.of(schemes[Number(dark.matches)]),
        // Focusable by its own right, so that its scrolled box is reached by keyboard.
        EditorView.contentAttributes.of({ "aria-label": label, tabindex: "0" }),
        // Files dropped on the text are left to the page, which opens them:
        // the editor would paste their text. Text dragged within it moves.
        EditorView.domEventHandlers({
          drop: (event) => [...(event.dataTransfer?.types ?? [])].includes("Files"),
        }),
        EditorView.updateListener.of((update) => {
          const before = update.startState.field(documentField);
          const doc = update.state.field(documentField);
          if (update.docChanged && !update.transactions.some((t) => t.effects.some((e) => e.is(change)))) {
            onEdit(update);
          }
          if (doc !== before) onChange(doc, before, update);
        }),
      ],
    }),
  });
  quickFindIn(root, view);
  dark.addEventListener("change", () => view.dispatch({
    effects: darkness.reconfigure(schemes[Number(dark.matches)]),
  }));

  return {
    view,
    text: () => view.state.doc.toString(),
    isEmpty: () => view.state.doc.length === 0,
    // The document shown, as doc_state.js describes it.
    document: () => view.state.field(documentField),
    // Applies the transition `transition(doc)` to the document, the text unchanged.
    change(transition) {
      view.dispatch(changeSpec(transition));
    },
    // Puts `text` (a string, or a document made by `documentOf`) in place of
    // the editor's with the document `transition(doc)` gives, as one step that
    // Undo takes back, the document's identity with the text.
    replace(text, transition) {
      view.dispatch(replaceSpec(view.state, text, transition));
    },
    // While a file is being opened, the text takes no keys: they would be lost.
    setReadOnly(on) {
      view.dispatch({ effects: readOnly.reconfigure(on ? [EditorState.readOnly.of(true), EditorView.editable.of(true)] : []) });
    },
    // Marks each message that has a line at that line: gutter, underline, hover.
    showMessages(messages) {
      const { doc } = view.state;
      const diagnostics = messages.filter((m) => m.line && m.line <= doc.lines).map((m) => {
        const line = doc.line(m.line);
        return { from: line.from, to: line.to, severity: "warning", message: m.text };
      });
      view.dispatch(setDiagnostics(view.state, diagnostics));
    },
    selectLine(number) {
      const { doc } = view.state;
      if (number < 1 || number > doc.lines) return;
      const line = doc.line(number);
      view.dispatch({ selection: { anchor: line.from, head: line.to }, scrollIntoView: true });
      view.focus();
    },
    setWrapping(on) {
      view.dispatch({ effects: wrapping.reconfigure(on ? EditorView.lineWrapping : []) });
    },
  };
}
