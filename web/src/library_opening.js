// The library's database, asked for as the page's script begins: it opens
// while the editor's code is made ready, and the list is read the sooner.
// Who hears of the changes other tabs make is told later, by hearLibrary.
import { openLibrary } from "./library_store.js";

let hear = () => {};

// The opened library, or a rejection saying why the browser keeps none here.
export const libraryOpening = openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto,
  onChange: () => hear() });
// Its failure is said by the library's section, when that is set up.
libraryOpening.catch(() => {});

// Sets what is called when another tab (or library object) changed the library.
export function hearLibrary(onChange) {
  hear = onChange;
}
