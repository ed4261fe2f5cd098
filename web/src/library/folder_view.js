// The Library section's folder: "Keep the library in a folder" where the
// browser lets a page keep one (showDirectoryPicker: Chromium's browsers),
// the folder asked for again after a reload (the browser wants a click for
// it), its sync (folder.js) after each change of the page, when the page is
// focused or shown and as it opens, one tab at a time (Web Locks), and the
// line that says where the library is kept. Where the browser keeps no
// folder the line says how the same layout goes both ways: Import a folder
// and Export.
import { failedSync, mirrored, syncFolder, syncSummary } from "./folder.js";
import { openKeeper } from "./folder_io.js";

const NO_FOLDER = "This browser lets no page keep a folder (Chrome, Edge and the other Chromium browsers do). " +
  "The same layout goes both ways here too: Import a folder reads one into the library (an Export unpacked, or " +
  "a git clone of one), and Export the library writes a ZIP that unpacks to it.";
const IN_BROWSER = "The library is kept in this browser. Keep it in a folder (a git clone, say) to have each dump " +
  "there as a file with its text, laid out as Export lays them out, and what is changed there read back.";

// `store` is the library's store as opened; `say(text)` the section's status,
// `reload()` its list read anew. Returns the store that the section changes
// (each change then synced) and what opens the folder kept, once the store is open.
export function setUpFolder({ $, converter, say, reload }) {
  const canKeep = typeof globalThis.showDirectoryPicker === "function";
  let store = null;
  let keeper = null;
  let handle = null;
  let reachable = false;
  let running = null;
  let again = false;
  // Why the folder cannot be read or written, while it cannot: said in place of the folder's line.
  let trouble = "";
  // Said before the words of the next sync: the folder just chosen.
  let opening = "";

  function show() {
    const name = handle?.name;
    $("library-folder").textContent = !canKeep ? NO_FOLDER : !handle ? IN_BROWSER : trouble || (reachable
      ? `The library is kept in the folder "${name}", and in this browser: each change is written there, and what ` +
        "git, the console tool or you change there is read when the page is next focused."
      : `The library is kept in the folder "${name}", which the browser lets this page reach again after a reload ` +
        "only when you allow it: press Reach the folder again. Until then changes are kept in this browser, and " +
        "written there after.");
    $("library-folder-choose").hidden = !canKeep || !keeper;
    $("library-folder-reach").hidden = !handle || reachable;
    $("library-folder-leave").hidden = !handle;
  }

  const locked = (task) => (navigator.locks ? navigator.locks.request("dumpline-library-folder", task) : task());

  // One sync, under the lock: the words of what it read.
  async function syncOnce() {
    const report = await locked(async () => {
      // Another tab may have chosen another folder, or none.
      const kept = await keeper.get("folder");
      if (!kept || !(await kept.isSameEntry(handle))) {
        handle = kept ?? null;
        return null;
      }
      const base = (await keeper.get("base")) ?? null;
      const { base: next, report } = await syncFolder({ root: handle, store, converter, crypto: globalThis.crypto,
        base });
      if (next !== base) await keeper.put("base", next);
      return report;
    }).catch(failedSync);
    if (!report) {
      show();
      return "";
    }
    if (report.read.length + report.changed.length + report.removed.length + report.conflicts.length) await reload();
    if (["NotAllowedError", "SecurityError"].includes(report.failure?.name)) reachable = false;
    trouble = report.failure || report.unreadable ? syncSummary({ ...failedSync(report.failure),
      unreadable: report.unreadable }, handle.name) : "";
    show();
    return syncSummary({ ...report, failure: null, unreadable: null }, handle.name);
  }

  // A sync asked for while one runs runs once more after it.
  function requestSync() {
    if (!handle || !reachable) return Promise.resolve();
    again = true;
    running ??= (async () => {
      while (again && handle && reachable) {
        again = false;
        const words = await syncOnce();
        const said = [opening, words].filter(Boolean).join(" ");
        opening = "";
        if (said) say(said);
      }
      running = null;
    })();
    return running;
  }

  const guarded = (task) => async () => {
    try {
      await task();
    } catch (error) {
      say(`Stopped by an error: ${error?.message || error}.`);
    }
  };

  $("library-folder-choose").addEventListener("click", guarded(async () => {
    let chosen;
    try {
      chosen = await globalThis.showDirectoryPicker({ id: "dumpline-library", mode: "readwrite" });
    } catch (error) {
      if (error.name !== "AbortError") say(`No folder was chosen: ${error.message}.`);
      return;
    }
    await running;
    await keeper.put("folder", chosen);
    await keeper.remove("base");
    handle = chosen;
    reachable = true;
    show();
    say(`Writing the library into the folder "${chosen.name}" ...`);
    opening = `The library is kept in the folder "${chosen.name}" now.`;
    await requestSync();
  }));

  $("library-folder-reach").addEventListener("click", guarded(async () => {
    reachable = (await handle.requestPermission({ mode: "readwrite" })) === "granted";
    show();
    if (!reachable) {
      say(`The browser did not let the page reach the folder "${handle.name}": changes are kept in this browser ` +
        "until it does.");
    } else await requestSync();
  }));

  $("library-folder-leave").addEventListener("click", guarded(async () => {
    await running;
    const { name } = handle;
    handle = null;
    reachable = false;
    await keeper.remove("folder");
    await keeper.remove("base");
    show();
    say(`The library is kept in this browser only now, with all its entries. The folder "${name}" is left as it ` +
      "is, and no longer changed.");
  }));

  addEventListener("focus", requestSync);
  document.addEventListener("visibilitychange", () => document.visibilityState === "visible" && requestSync());

  return {
    // A sync now (after the one under way): resolves once the folder and the store agree.
    sync: requestSync,
    // The store as the section changes it: each change synced.
    mirror: (opened) => mirrored(opened, requestSync),
    // Opens the folder kept, if any, and syncs it where the browser lets the page reach it.
    async open(opened) {
      store = opened;
      keeper = await openKeeper(globalThis.indexedDB).catch(() => null);
      handle = (await keeper?.get("folder")) ?? null;
      reachable = (await handle?.queryPermission({ mode: "readwrite" })) === "granted";
      show();
      await requestSync();
    },
  };
}
