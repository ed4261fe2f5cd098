// The Library section's state: what the list shows, what the buttons act
// on, and what the count says, through the transitions the section applies.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  actedOn, actions, chose, countLine, deleted, editorReplaced, entryOpened, hiddenChosen, indexRead, initialLibrary,
  listed, moved, said, searched, sorted, taskEnded, taskProgressed, taskStarted, toggled, undone,
} from "../../../../web/src/library/state.js";

const entry = (id, name, { hash = `h${id}`, added = id, tags = [] } = {}) =>
  ({ id, name, hash, added, changed: added, tags, size: 3, versions: 0, source: "" });
const ENTRIES = [entry(1, "Preset 10"), entry(2, "Preset 9"), entry(3, "Bass", { tags: ["live"] })];
// A search form that finds an entry by a word of its name, and holds the texts of `hashes`.
const searchOf = (hashes) => ({
  has: (hash) => hashes.includes(hash),
  finder: (query) => (e) => e.name.toLowerCase().includes(query.trim().toLowerCase()),
});
const names = (list) => list.map((e) => e.name);
const open = (entries = ENTRIES) => indexRead(listed(initialLibrary(), entries), searchOf(entries.map((e) => e.hash)),
  entries);

test("a fresh section shows no entry, acts on none and says so", () => {
  const fresh = initialLibrary();
  assert.equal(countLine(fresh), "", "no count before the list is read");
  assert.equal(countLine(listed(fresh, [])), "0 entries; 0 chosen.");
  assert.deepEqual([fresh.shown, actedOn(fresh), hiddenChosen(fresh), fresh.undo], [[], [], [], []]);
  assert.deepEqual([fresh.query, fresh.notice, fresh.task, fresh.opened, fresh.active], ["", "", null, null, null]);
  assert.equal(Object.values(actions(fresh, { ready: true, midiFree: true })).filter(Boolean).length, 3,
    "add, back up and import");
});

test("the list shows the entries sorted as people sort, or by date, the active row first", () => {
  const state = open();
  assert.deepEqual(names(state.shown), ["Bass", "Preset 9", "Preset 10"]);
  assert.equal(state.active, 3);
  const byDate = sorted(listed(initialLibrary(), [entry(1, "a", { added: 5 }), entry(2, "b", { added: 9 })]), "date");
  assert.deepEqual(names(byDate.shown), ["b", "a"]);
});

test("a search waits for an index that holds every entry's text, and a stale index is not taken", () => {
  const listedOnly = listed(initialLibrary(), ENTRIES);
  const waiting = searched(listedOnly, "preset");
  assert.equal(waiting.waiting, true);
  assert.deepEqual(names(waiting.shown), names(listedOnly.shown), "the list shown before stays");
  // An index read for another list, or one that lacks a text, is no answer.
  assert.equal(indexRead(waiting, searchOf(["h1", "h2", "h3"]), [...ENTRIES]), waiting);
  assert.equal(indexRead(waiting, searchOf(["h1", "h2"]), waiting.entries).waiting, true);
  const found = indexRead(waiting, searchOf(["h1", "h2", "h3"]), waiting.entries);
  assert.equal(found.waiting, false);
  assert.deepEqual(names(found.shown), ["Preset 9", "Preset 10"]);
  assert.equal(searched(found, "  ").waiting, false);
  assert.equal(countLine(searched(found, "  ")), "3 entries; 0 chosen.", "blanks are no search");
  assert.deepEqual(names(searched(found, "").shown), ["Bass", "Preset 9", "Preset 10"]);
});

test("buttons act on the chosen entries that the list shows, and the count says which the search hides", () => {
  let state = chose(chose(open(), 1, true), 3, true);
  assert.deepEqual(names(actedOn(state)), ["Bass", "Preset 10"]);
  assert.equal(countLine(state), "3 entries; 2 chosen.");
  state = searched(state, "preset");
  assert.deepEqual(names(actedOn(state)), ["Preset 10"]);
  assert.deepEqual(names(hiddenChosen(state)), ["Bass"]);
  assert.equal(countLine(state),
    "2 entries found of 3; 2 chosen, 1 of them hidden by the search: the buttons act on the 1 shown.");
  assert.equal(countLine(searched(state, "nothing")),
    "0 entries found of 3; 2 chosen, 2 of them hidden by the search: the buttons act on the 0 shown.");
  assert.equal(countLine(chose(open([entry(1, "one")]), 1, true)), "1 entry; 1 chosen.");
  assert.equal(countLine(searched(open([entry(1, "one")]), "one")), "1 entry found of 1; 0 chosen.");
});

test("what each button may do follows what it acts on, the task under way and the library", () => {
  const can = (state, extra = {}) => actions(state, { ready: true, midiFree: true, ...extra });
  const none = open();
  const one = chose(none, 1, true);
  const two = chose(one, 2, true);
  const three = chose(two, 3, true);
  const table = [
    ["open", [false, true, false, false]], ["compare", [false, true, true, false]], ["send", [false, true, false, false]],
    ["verify", [false, true, false, false]], ["delete", [false, true, true, true]],
    ["exportChosen", [false, true, true, true]], ["rename", [false, true, false, false]],
    ["exportAll", [true, true, true, true]], ["add", [true, true, true, true]], ["stop", [false, false, false, false]],
  ];
  for (const [button, expected] of table) {
    assert.deepEqual([none, one, two, three].map((state) => can(state)[button]), expected, button);
  }
  assert.equal(can(one, { midiFree: false }).verify, false);
  assert.equal(can(listed(initialLibrary(), [])).exportAll, false);
  const busy = taskStarted(one, "backup", 4);
  assert.deepEqual(Object.entries(can(busy)).filter(([, on]) => on).map(([button]) => button), ["stop"]);
  for (const state of [one, busy]) {
    assert.deepEqual(Object.values(actions(state, { ready: false, midiFree: true })).filter(Boolean).length,
      state.task ? 1 : 0);
  }
  // Hidden by a search, a chosen entry enables nothing.
  assert.equal(can(searched(one, "bass")).delete, false);
});

test("the keys move the active row within the list shown; a click or Space chooses it", () => {
  const state = open();
  const at = (s) => s.shown.findIndex((e) => e.id === s.active);
  const table = [
    ["ArrowDown", 0, 1], ["ArrowUp", 0, 0], ["End", 0, 2], ["Home", 2, 0], ["ArrowDown", 2, 2], ["PageDown", 0, 2],
    ["PageUp", 2, 0], ["Enter", 1, 1],
  ];
  for (const [key, from, to] of table) {
    const start = { ...state, active: state.shown[from].id };
    assert.equal(at(moved(start, key, 5)), to, `${key} from ${from}`);
  }
  assert.equal(at(moved(moved({ ...state, active: state.shown[0].id }, "PageDown", 1), "PageDown", 1)), 2);
  assert.equal(moved(listed(initialLibrary(), []), "ArrowDown").active, null);
  const chosen = toggled(state, 2);
  assert.deepEqual(chosen.chosen, [2]);
  assert.equal(chosen.active, 2);
  assert.deepEqual(toggled(chosen, 2).chosen, []);
  assert.equal(chose(chosen, 2, true).chosen, chosen.chosen, "chosen twice is chosen once");
  assert.equal(chose(state, 2, false).chosen, state.chosen);
  // A search that hides the active row makes its first row active; one that shows it keeps it.
  assert.equal(searched({ ...state, active: 3 }, "preset").active, 2);
  const last = moved(state, "End");
  assert.equal(listed(last, ENTRIES).active, last.active);
  // Of two chosen, one chosen no longer leaves the other.
  assert.deepEqual(chose(chose(chose(state, 1, true), 3, true), 1, false).chosen, [3]);
});

test("a list read anew drops what is gone from the choice and the entry opened", () => {
  let state = entryOpened(chose(chose(open(), 1, true), 2, true), ENTRIES[1]);
  assert.deepEqual(state.opened, { id: 2, name: "Preset 9" });
  state = listed(state, [ENTRIES[0], ENTRIES[2]]);
  assert.deepEqual(state.chosen, [1]);
  assert.equal(state.opened, null);
  const kept = entryOpened(open(), ENTRIES[0]);
  assert.equal(listed(kept, ENTRIES).opened, kept.opened);
  assert.equal(editorReplaced(kept).opened, null);
  const plain = open();
  assert.equal(editorReplaced(plain), plain);
});

test("undo, the task under way and the status are parts of the one value", () => {
  const taken = [{ entry: ENTRIES[0] }];
  const state = deleted(open(), taken);
  assert.equal(state.undo, taken);
  assert.deepEqual(undone(state).undo, []);
  const busy = taskStarted(state, "import", 10);
  assert.deepEqual(busy.task, { kind: "import", done: 0, total: 10, text: "" });
  assert.deepEqual(taskProgressed(busy, 4, 10, "4 of 10").task, { kind: "import", done: 4, total: 10, text: "4 of 10" });
  assert.equal(taskProgressed(state, 4, 10, "late"), state, "no progress without a task");
  assert.equal(taskEnded(busy).task, null);
  const told = said(state, "Deleted");
  assert.equal(told.notice, "Deleted");
  const again = said(told, "Deleted");
  assert.deepEqual([again.notice, again.told], ["Deleted", told.told + 1], "the same words said again are shown again");
});
