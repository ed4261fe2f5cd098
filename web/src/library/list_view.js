// The library's list on the page: one Tab stop (a listbox), its rows made
// only for what is in view, the keyboard's row followed into view, and the
// active entry told whole below the list. It draws from the section's state
// (state.js) and turns the user's clicks and keys into its transitions.
import { counted } from "../common/wording.js";

// The height of a row, as style.css sets it: rows are placed by it, and only
// those in view (and a few beside) are made.
export const ROW_PX = 40;
const BESIDE = 8;

const rowId = (id) => `library-entry-${id}`;

// What the list tells of an entry beside its name: tags, when added, size, versions.
export function aboutEntry(entry) {
  const tags = entry.tags.length ? `${entry.tags.join(", ")} · ` : "";
  const versions = entry.versions ? ` · ${counted(entry.versions + 1, "version")}` : "";
  return `${tags}${new Date(entry.added).toLocaleString()} · ${entry.size} bytes${versions}`;
}

// The entry told whole, for the line below the list: every word of its name,
// tags and dates, which a narrow row may cut.
export function entryWhole(entry) {
  const parts = [`"${entry.name}"`];
  if (entry.tags.length) parts.push(`tags ${entry.tags.join(", ")}`);
  parts.push(`added ${new Date(entry.added).toLocaleString()}`);
  if (entry.changed !== entry.added) parts.push(`changed ${new Date(entry.changed).toLocaleString()}`);
  if (entry.source) parts.push(`from ${entry.source}`);
  parts.push(`${entry.size} bytes`);
  if (entry.versions) parts.push(`${counted(entry.versions + 1, "version")}`);
  return parts.join(" · ");
}

function rowOf(entry, k, total, chosen, active) {
  const row = document.createElement("li");
  row.id = rowId(entry.id);
  row.dataset.id = entry.id;
  row.setAttribute("role", "option");
  row.setAttribute("aria-selected", String(chosen));
  row.setAttribute("aria-setsize", total);
  row.setAttribute("aria-posinset", k + 1);
  row.style.top = `${k * ROW_PX}px`;
  if (active) row.classList.add("active");
  const about = aboutEntry(entry);
  row.title = `${entry.name}\n${about}`;
  const check = document.createElement("span");
  check.className = "check";
  check.setAttribute("aria-hidden", "true");
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = entry.name;
  const hint = document.createElement("span");
  hint.className = "hint";
  hint.textContent = ` ${about}`;
  row.append(check, name, hint);
  return row;
}

// The list in `elements` ({ scroller, list, details, empty }) as `state`
// holds it; `before` is the state drawn last (or null). Only what changed is
// made anew; scrolling draws the rows in view.
export function createListView(elements, { onToggle, onMove }) {
  const { scroller, list } = elements;
  let drawn = null;

  function drawRows(state) {
    const { shown } = state;
    const height = scroller.clientHeight || ROW_PX * 12;
    const first = Math.max(0, Math.floor(scroller.scrollTop / ROW_PX) - BESIDE);
    const last = Math.min(shown.length, Math.ceil((scroller.scrollTop + height) / ROW_PX) + BESIDE);
    const chosen = new Set(state.chosen);
    const rows = [];
    for (let k = first; k < last; k++) {
      const entry = shown[k];
      rows.push(rowOf(entry, k, shown.length, chosen.has(entry.id), entry.id === state.active));
    }
    list.replaceChildren(...rows);
    const activeInView = rows.some((row) => Number(row.dataset.id) === state.active);
    if (activeInView) list.setAttribute("aria-activedescendant", rowId(state.active));
    else list.removeAttribute("aria-activedescendant");
  }

  // Scrolls so that the active row is in view, when the keyboard moved it.
  function followActive(state) {
    const at = state.shown.findIndex((entry) => entry.id === state.active);
    if (at < 0) return;
    const top = at * ROW_PX;
    const height = scroller.clientHeight || ROW_PX * 12;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (top + ROW_PX > scroller.scrollTop + height) scroller.scrollTop = top + ROW_PX - height;
  }

  function draw(state, before, { follow = false } = {}) {
    drawn = state;
    // New results are shown from their start.
    if (before && (state.query !== before.query || state.sort !== before.sort)) scroller.scrollTop = 0;
    list.style.height = `${state.shown.length * ROW_PX}px`;
    if (follow) followActive(state);
    drawRows(state);
    const active = state.shown.find((entry) => entry.id === state.active);
    const details = active ? entryWhole(active) : "";
    if (elements.details.textContent !== details) elements.details.textContent = details;
    elements.empty.hidden = !state.listed || state.entries.length !== 0;
  }

  scroller.addEventListener("scroll", () => drawn && drawRows(drawn), { passive: true });
  list.addEventListener("click", (event) => {
    const row = event.target.closest?.("li[data-id]");
    if (!row) return;
    list.focus();
    onToggle(Number(row.dataset.id));
  });
  const MOVES = new Set(["ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);
  list.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (MOVES.has(event.key)) {
      event.preventDefault();
      onMove(event.key, Math.max(1, Math.floor((scroller.clientHeight || ROW_PX * 12) / ROW_PX) - 1));
    } else if (event.key === " ") {
      event.preventDefault();
      if (drawn?.active !== null && drawn?.active !== undefined) onToggle(drawn.active);
    }
  });
  return { draw };
}
