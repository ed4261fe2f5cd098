// The page: builds its sections and hands each what it needs. Every
// conversion is a run of the console tool itself in the converter's worker;
// the document section (the editor and its document) opens files and makes
// dumps with it, the MIDI section receives and sends, the library keeps
// dumps in the browser. The bytes are the truth, the editor shows them as text.
import { blockId } from "./common/workers.js";
import { createConverter } from "./converter/converter.js";
import { createDocumentSection } from "./document/section.js";
import { setUpLibrary } from "./library/view.js";
import { setUpMidi } from "./midi/section.js";

const $ = (id) => document.getElementById(id);

// ---- The converter ----

const FROM_DISK = "This page was opened from disk, where the browser does not let it start its converter. " +
  "Open dumpline-offline.html instead (the page in one file, which works from disk), " +
  "or open the page from a web server.";
const singleFile = $(blockId("worker.js")) !== null;
const notStarted = (reason) => (location.protocol === "file:" && !singleFile ? FROM_DISK
  : `The converter could not be started here (${reason}).`);
const converter = createConverter(document, notStarted, (reason) => {
  $("from-disk").hidden = false;
  $("from-disk").textContent = notStarted(reason);
});

const confirm = (question) => window.confirm(question);
const documents = createDocumentSection({ $, converter, confirm });

// ---- The library ----

// Set up before the editor and the rest: the list, which the page's head
// began to read, is then drawn as this script runs. Its functions are called
// only on the user's actions.
setUpLibrary({ $, libraryScript: globalThis.dumplineLibrary, converter, open: documents.open,
  makeDump: documents.makeDump, documentName: documents.documentName, onVersionSaved: documents.onVersionSaved });

// Once opened from a web server, the page keeps its files for use without a
// network; a new version takes effect at the next load.
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  navigator.serviceWorker.register("sw.js").then((registration) => {
    registration.addEventListener("updatefound", () => {
      const fresh = registration.installing;
      const update = navigator.serviceWorker.controller !== null;
      fresh.addEventListener("statechange", () => {
        if (fresh.state !== "activated") return;
        $("app-status").textContent = update
          ? "A new version of this page is ready: it takes effect when you reload the page."
          : "This page now opens and converts without internet too.";
      });
    });
  }, () => {});
}

// ---- The document ----

documents.show();

// ---- MIDI ----

setUpMidi({
  $, converter, confirm, storage: localStorage, userAgent: navigator.userAgent,
  fromDisk: location.protocol === "file:",
  requestAccess: navigator.requestMIDIAccess ? (options) => navigator.requestMIDIAccess(options) : null,
  clock: { now: () => performance.now(), sleep: (ms) => new Promise((r) => setTimeout(r, ms)), date: () => new Date() },
  open: documents.open, makeDump: documents.makeDump, takeEdits: documents.takeEdits, reference: documents.reference,
  onSavedReceived: documents.onSavedReceived,
});
