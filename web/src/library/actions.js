// The library's own changes as the section makes them: each changes the
// store, reads the list anew and says what it did, through the section's
// transitions (state.js). The store, the converter's text of a dump, the
// section's state (`get`, `update`) and the pause between drawing the list
// and reading its index are handed in, so that the same code runs on the
// page and under test.
import { backUp, retryNumbers } from "./backup.js";
import { backupEntry, backupSummary } from "./backup_words.js";
import { FULL, kindOf } from "./storage.js";
import {
  actedOn, chose, deleted, indexRead, listed, said, undone,
} from "./state.js";
import { counted } from "../common/wording.js";


export function createActions({ store, textOf, get, update, pause = () => Promise.resolve() }) {
  const say = (text) => update(said, text);

  // The list read anew, drawn, then its word index read for it: a search
  // waits for that, and a newer reload shows the newer list.
  async function reload() {
    update(listed, await store.list());
    const { entries } = get();
    await pause();
    update(indexRead, await store.wordIndex(), entries);
  }

  return {
    reload,

    // Keeps `dump` under `name`, from `source`; the same bytes are kept once.
    async add(dump, name, source) {
      const { entry, duplicate } = await store.add(dump, { name, text: await textOf(dump), source });
      await reload();
      say(duplicate ? `Already in the library as "${entry.name}": the same bytes are kept once.`
        : `Added "${entry.name}" to the library.`);
      return { entry, duplicate };
    },

    // Keeps `dump` as the newest version of the entry open in the editor;
    // true when it is kept (or held already).
    async saveVersion(dump) {
      const { opened } = get();
      if (!opened) return false;
      const before = (await store.get(opened.id))?.entry;
      if (!before) {
        say(`"${opened.name}" is no longer in the library: use Add to library.`);
        return false;
      }
      const entry = await store.saveVersion(opened.id, dump, await textOf(dump));
      await reload();
      say(entry.versions === before.versions ? `"${entry.name}" holds these bytes already: nothing new to save.`
        : `Saved as version ${entry.versions + 1} of "${entry.name}"; the earlier ${counted(entry.versions, "version")} kept.`);
      return true;
    },

    // The name and tags (as typed, separated by commas) of the one entry acted on.
    async rename(typedName, typedTags) {
      const [entry] = actedOn(get());
      const name = typedName.trim();
      if (!name) {
        say("The name was not changed: a name cannot be empty.");
        return;
      }
      // Tags left as the field shows them stay the entry's own, whatever commas
      // or blanks one holds (a list written by hand may give such tags).
      const tags = typedTags === entry.tags.join(", ") ? entry.tags
        : typedTags.split(",").map((t) => t.trim()).filter(Boolean);
      await store.update(entry.id, { name, tags });
      await reload();
      say(`Saved the name "${name}"${tags.length ? ` and the tags ${tags.join(", ")}` : ""}.`);
    },

    // Deletes the entries acted on (never one that the search hides); Undo brings them back.
    async remove() {
      const gone = actedOn(get());
      const taken = [];
      try {
        for (const entry of gone) {
          const record = await store.remove(entry.id);
          if (record) taken.push(record);
          update(chose, entry.id, false);
        }
      } finally {
        // Those deleted before a failure come back with Undo too.
        update(deleted, taken);
      }
      await reload();
      say(gone.length === 1 ? `Deleted "${gone[0].name}". Undo brings it back.`
        : `Deleted ${gone.length} entries. Undo brings them back.`);
    },

    // Backs up the presets of `read` (profile.js's readSettings) from the
    // device's `port` and `input` (as backup.js takes them), paced by `clock`,
    // until `signal` aborts; each answer kept under the name backup_words.js
    // gives it. Returns { summary, retry }: the words of the backup, and the
    // presets that Retry asks again.
    async backUp({ read, port, input, clock, signal, onProgress }) {
      const { request, settings, numbers } = read;
      const already = [];
      const failed = [];
      // Answered, but not kept, as the browser refused to keep more.
      const refused = [];
      let refusal;
      const result = await backUp({
        numbers, request: request.bytes, ids: request.ids, port, input, clock, settings, signal, onProgress,
        onDump: async (n, dump, answer) => {
          try {
            const text = await textOf(dump);
            const { name, tags } = backupEntry(n, text, answer, settings);
            const { duplicate, entry } = await store.add(dump, { name, text, tags, source: `preset ${n} of the device` });
            if (duplicate) already.push({ n, name: entry.name });
          } catch (error) {
            if (kindOf(error) !== FULL) failed.push({ n, reason: error.message });
            else {
              refused.push(n);
              refusal = error.message;
            }
          }
        },
      });
      await reload();
      return { summary: backupSummary(result, { total: numbers.length, already, failed, refused, refusal }),
        retry: retryNumbers(result) };
    },

    // Puts back what the last Delete took.
    async undo() {
      const { undo } = get();
      const left = [...undo];
      try {
        while (left.length) {
          await store.restore(left[0]);
          left.shift();
        }
      } finally {
        // Those not put back before a failure stay for the next Undo.
        update(left.length ? deleted : undone, left);
      }
      await reload();
      say(undo.length === 1 ? "The entry is back." : `The ${undo.length} entries are back.`);
    },
  };
}
