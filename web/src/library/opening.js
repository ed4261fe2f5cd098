// The library's database, opened by a small script of its own in the page's
// head: it opens, and reads the list, while the page's main script is still
// loading, so the page can show the list with its first frame. The page
// finds it as globalThis.dumplineLibrary: { opening, hear(onChange) }.
import { openLibrary } from "./store.js";

let hear = () => {};

// The opened library, or a rejection saying why the browser keeps none here.
const opening = openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto,
  onChange: () => hear(), readAhead: true });
// Its failure is said by the library's section, when that is set up.
opening.catch(() => {});

globalThis.dumplineLibrary = {
  opening,
  // Sets what is called when another tab (or library object) changed the library.
  hear(onChange) {
    hear = onChange;
  },
};
