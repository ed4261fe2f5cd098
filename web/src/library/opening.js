// The library's database, opened by a small script of its own in the page's
// head: it opens, and reads the list, while the page's main script is still
// loading, so the page can show the list with its first frame. The page
// finds it as globalThis.dumplineLibrary: { opening, hear(onChange),
// watch(onTrouble) }.
import { openLibrary } from "./store.js";

let hear = () => {};
// What was last told of the library's trouble, for a page that watches after it came.
let trouble = null;
let tell = () => {};
const told = (what) => {
  trouble = what;
  tell(what);
};

// The opened library, or a rejection saying why the browser keeps none here.
const opening = openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto,
  onChange: () => hear(), readAhead: true, onBlocked: () => told("blocked"), onClosed: told });
// Its failure is said by the library's section, when that is set up. Once
// it opened, no tab holds it back any more.
opening.then(() => {
  trouble = null;
}, () => {});

globalThis.dumplineLibrary = {
  opening,
  // Sets what is called when another tab (or library object) changed the library.
  hear(onChange) {
    hear = onChange;
  },
  // Sets what is told of the library's trouble: "blocked" while another tab
  // holds the library open at an older form (the opening then waits for it),
  // and the kind (storage.js's NEWER or CLOSED) when it was closed under the
  // page. The last told before is told at once.
  watch(onTrouble) {
    tell = onTrouble;
    if (trouble) onTrouble(trouble);
  },
};
