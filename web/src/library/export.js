// Export of the library: one ZIP of the entries in the layout of layout.js
// (each dump with its text, the earlier versions, the list of the entries
// with all that no file name carries), made by the library's ZIP workers:
// they read the entries from the database and make their files ready, fifty
// entries to a request, one request to a worker at a time, while the
// converter stays free; the first of them puts the ZIP together.
import { fileStems } from "./layout.js";

const BATCH = 50;

// The ZIP of `entries` (the list's summaries, in the order the ZIP is to
// hold them) made by `workers` (zip_workers.js), unless `signal` aborts
// first; `onProgress(done, total)` hears how many are packed. Returns
// { zip (a Blob), dumps, versions } (the entries and earlier versions it
// holds: an entry deleted meanwhile is not there), { stopped: true }, or
// { failure } with the reason.
export async function exportLibrary({ entries, workers, signal, onProgress = () => {} }) {
  const stems = fileStems(entries);
  const files = [];
  const records = [];
  const asked = [];
  let failure = null;
  const take = async (k) => {
    const reply = await asked[k];
    if (reply.status !== 0) failure ??= reply.error ?? "the worker did not pack it";
    if (failure) return;
    files.push(...reply.files);
    records.push(...reply.records.filter(Boolean));
    const done = Math.min(entries.length, (k + 1) * BATCH);
    onProgress(done, entries.length);
  };
  for (let from = 0, k = 0; from < entries.length && !signal.aborted && !failure; from += BATCH, k++) {
    // Each worker has one request at a time.
    if (k >= workers.length) await take(k - workers.length);
    const batch = entries.slice(from, from + BATCH).map((entry, i) => ({ id: entry.id, file: stems[from + i] }));
    asked[k] = workers[k % workers.length].run({ pack: batch });
  }
  for (let k = Math.max(0, asked.length - workers.length); k < asked.length; k++) await take(k);
  if (failure) return { failure };
  if (signal.aborted) return { stopped: true };
  const reply = await workers[0].run({ join: { files, records } }, [...new Set(files.map((file) => file.data.buffer))]);
  if (reply.status !== 0) return { failure: reply.error };
  return { zip: reply.zip, dumps: records.length,
    versions: records.reduce((n, record) => n + record.versions.length, 0) };
}
