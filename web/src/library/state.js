// The Library section as one value, changed only by the transitions below,
// from which the section draws its list, counts, buttons and status. Pure:
// no DOM, no store. What a button acts on is a function of the value
// (actedOn), so the list, the counts and what Delete takes cannot disagree.
//
// The value:
//   listed    whether the store's list has been read: until then the
//             section shows no count and no empty library
//   entries   the entries' summaries, as the store lists them
//   search    the word index's search form (word_index.js) for `entries`, or
//             null until it is read: a search waits for it
//   query     the search as typed; sort: "name" or "date"
//   shown     the entries the list shows, in its order
//   waiting   a search waits for the index: `shown` is the list shown before
//   chosen    the ids chosen, in the order chosen; a search may hide some
//   active    the id of the list's row that the keyboard is on, or null
//   undo      what the last Delete took (the store's records), for its Undo
//   opened    { id, name } of the entry open in the editor, whose edits are
//             saved as its new versions; null when the editor holds another
//   task      the work under way ({ kind, done, total, text }), or null:
//             while there is one, the section takes no other
//   notice    the status line; told counts the notices said, each shown as it is said
import { sortEntries } from "./store.js";

export function initialLibrary() {
  return {
    listed: false, entries: [], search: null, query: "", sort: "name", shown: [], waiting: false, chosen: [], active: null,
    undo: [], opened: null, task: null, notice: "", told: 0,
  };
}

const searching = (state) => state.query.trim() !== "";

// `state` with the list it shows made anew from its entries, search and sort.
function withShown(state) {
  if (!searching(state)) return { ...state, shown: sortEntries(state.entries, state.sort), waiting: false };
  const { search } = state;
  if (!search || !state.entries.every((entry) => search.has(entry.hash))) return { ...state, waiting: true };
  return { ...state, shown: sortEntries(state.entries.filter(search.finder(state.query)), state.sort), waiting: false };
}

// The active row stays where it is while it is shown; else it is the first row.
function withActive(state) {
  if (state.shown.some((entry) => entry.id === state.active)) return state;
  return { ...state, active: state.shown[0]?.id ?? null };
}

const settled = (state) => withActive(withShown(state));

// The store's list read anew: entries gone are no longer chosen nor open.
export function listed(state, entries) {
  const ids = new Set(entries.map((entry) => entry.id));
  const chosen = state.chosen.filter((id) => ids.has(id));
  const opened = state.opened && ids.has(state.opened.id) ? state.opened : null;
  return settled({ ...state, listed: true, entries, chosen, opened });
}

// The word index read for `entries` (the list it was read with): taken only
// while that is still the list.
export function indexRead(state, search, entries) {
  if (entries !== state.entries) return state;
  return settled({ ...state, search });
}

export const searched = (state, query) => settled({ ...state, query });

export const sorted = (state, sort) => settled({ ...state, sort });

// The entry `id` chosen (`on`) or no longer; it becomes the active row.
export function chose(state, id, on) {
  const has = state.chosen.includes(id);
  const chosen = on && !has ? [...state.chosen, id] : !on && has ? state.chosen.filter((other) => other !== id) : state.chosen;
  return { ...state, chosen, active: id };
}

export const toggled = (state, id) => chose(state, id, !state.chosen.includes(id));

// The active row moved by a key of the list: "ArrowUp", "ArrowDown",
// "Home", "End", "PageUp", "PageDown" (by `page` rows).
export function moved(state, key, page = 10) {
  const { shown } = state;
  if (shown.length === 0) return state;
  const at = Math.max(0, shown.findIndex((entry) => entry.id === state.active));
  const to = { ArrowUp: at - 1, ArrowDown: at + 1, Home: 0, End: Infinity, PageUp: at - page, PageDown: at + page }[key];
  if (to === undefined) return state;
  return { ...state, active: shown[Math.min(shown.length - 1, Math.max(0, to))].id };
}

// The entries that a button acts on: those chosen that the list shows, in its order.
export function actedOn(state) {
  const chosen = new Set(state.chosen);
  return state.shown.filter((entry) => chosen.has(entry.id));
}

// The entries chosen that the search hides: no button acts on them.
export function hiddenChosen(state) {
  const shown = new Set(state.shown.map((entry) => entry.id));
  return state.entries.filter((entry) => state.chosen.includes(entry.id) && !shown.has(entry.id));
}

// Delete took `taken` (what the store's remove gave for each); Undo puts them back.
export const deleted = (state, taken) => ({ ...state, undo: taken });
export const undone = (state) => ({ ...state, undo: [] });

export const entryOpened = (state, entry) => ({ ...state, opened: { id: entry.id, name: entry.name } });
// The editor opened something else: no edit of it is a version of the entry.
export const editorReplaced = (state) => (state.opened ? { ...state, opened: null } : state);

export const taskStarted = (state, kind, total = 0) => ({ ...state, task: { kind, done: 0, total, text: "" } });
export const taskProgressed = (state, done, total, text) => (state.task
  ? { ...state, task: { ...state.task, done, total, text } } : state);
export const taskEnded = (state) => ({ ...state, task: null });

// Said anew even when it is the same words: the status line shows them again.
export const said = (state, notice) => ({ ...state, notice, told: state.told + 1 });

// ---- What the section draws from it ----

const entries = (n) => `${n} ${n === 1 ? "entry" : "entries"}`;

// The count above the list: how many are shown and chosen, and how many of
// those chosen the search hides, which no button takes.
export function countLine(state) {
  if (!state.listed) return "";
  const counted = searching(state) ? `${entries(state.shown.length)} found of ${state.entries.length}`
    : entries(state.entries.length);
  const hidden = hiddenChosen(state).length;
  if (hidden === 0) return `${counted}; ${state.chosen.length} chosen.`;
  const acted = state.chosen.length - hidden;
  return `${counted}; ${state.chosen.length} chosen, ${hidden} of them hidden by the search: ` +
    `the buttons act on the ${acted} shown.`;
}

// Which of the section's buttons can be used: each by what it acts on. `ready`
// tells that the library is open, `midiFree` that no receive holds the input
// and an input can be had (Verify receives).
export function actions(state, { ready, midiFree }) {
  const count = actedOn(state).length;
  const idle = ready && state.task === null;
  return {
    open: idle && count === 1, compare: idle && count >= 1 && count <= 2, send: idle && count === 1,
    verify: idle && count === 1 && midiFree, delete: idle && count > 0, exportChosen: idle && count > 0,
    exportAll: idle && state.entries.length > 0, stop: state.task !== null, add: idle, backup: idle, import: idle,
    rename: idle && count === 1,
  };
}
