// Import into the library: ZIP files (read by the library's ZIP worker, off
// the page's thread), .syx and .txt files and folders of them. A folder or
// ZIP with the library's list (layout.js) brings its entries back as they
// were: names, tags, dates, where they came from, earlier versions; other
// files are taken by their names, a dump with the text beside it, a text
// alone made into its dump. Only whole dumps of this maker are taken: every
// file left out is named with its reason, and so is a ZIP cut short, whose
// files before the cut are taken. The page's words for it: importSummary.
import { generatedByIds } from "../common/ids.js";
import { decode } from "../common/codec.js";
import { groupFiles } from "./files.js";
import { sortByManifest } from "./layout.js";
import { FULL, kindOf } from "./storage.js";
import { FILE_LIMIT, REFUSED } from "./zip_io.js";
import { counted } from "../common/wording.js";

// Why a dump is left out.
export const LEFT_OUT = {
  ...REFUSED,
  empty: "empty",
  otherMaker: "no dump of this maker",
  cut: "its last message is cut off",
  missing: "not there",
};

// The start of every dump of this maker: F0 and the maker's ID.
const MAKER = [0xf0, 0x00, 0x20, 0x32];
// The tool's notice that its input ended in the middle of a message.
const INCOMPLETE = "For some reason, the input file couldn't be handled completely";

// `bytes` checked as a whole dump of this maker by the converter (the
// console tool in its worker): { text } as it converts them, or { reason }.
export async function checkDump(converter, bytes) {
  if (bytes.length === 0) return { reason: LEFT_OUT.empty };
  if (MAKER.some((byte, k) => bytes[k] !== byte)) return { reason: LEFT_OUT.otherMaker };
  const result = await converter.run({ words: ["-t"], input: bytes.slice(), view: "output" });
  if (result.messages?.some((message) => message.text.startsWith(INCOMPLETE))) return { reason: LEFT_OUT.cut };
  if (result.status !== 0) return { reason: result.messages?.[0]?.text ?? `the converter ended with ${result.status}` };
  return { text: result.text ?? "" };
}

// The dump of a text (its IDs from its first line, 127 without one), or null.
async function dumpOfText(converter, bytes) {
  const ids = generatedByIds(decode(bytes.subarray(0, 200))) ?? { device: "127", model: "127" };
  const result = await converter.run({ words: ["-s", "-d", ids.device, "-m", ids.model], input: bytes.slice(),
    view: "none" });
  return result.status === 0 && result.output?.length ? result.output : null;
}

// The files of the ZIP `file` named `name`, read by the ZIP worker `zipWorker`
// a few megabytes at a time: { files, cut } or { error }; `onRead(read,
// size)` hears how far it is. Stops, giving what came, once `signal` aborts.
async function readZip(zipWorker, name, file, signal, onRead) {
  const files = [];
  const token = `${Date.now()} ${Math.random()}`;
  try {
    for (let first = true; ; first = false) {
      if (signal.aborted) return { files, cut: null };
      const reply = await zipWorker.run({ unzip: token, file: first ? file : undefined });
      if (reply.status !== 0) return { error: reply.error };
      files.push(...reply.files.map((member) => ({ ...member, name: `${name}/${member.name}` })));
      onRead(reply.read, file.size);
      if (reply.done) return { files, cut: reply.cut };
    }
  } finally {
    zipWorker.run({ close: token });
  }
}

// Imports `files` ({ name, file }: a Blob, `name` with its folders) into
// `store` (store.js), with the converter (converter.js) and the ZIP worker
// (zip_workers.js), until `signal` aborts; `onProgress(done, total, text)`
// hears how far it is. Returns what happened, for importSummary: { added,
// versions (earlier versions added), duplicates (names of the entries
// already there), failed (texts of which no dump could be made), leftOut
// ([{ name, reason }]), unread (files not read: [{ name, reason }]), cuts
// (ZIPs cut short: [{ name, at, after }]), lists (lists not read: [{ name,
// reason }]), skipped (files of other kinds), stopped, refusal (the words of
// the browser's refusal to keep more, or null) and notKept (how many it left
// out) }.
export async function importFiles({ files, converter, zipWorker, store, signal, onProgress = () => {},
  limit = FILE_LIMIT }) {
  // (lists, skipped and stopped are set below, once known.)
  const result = { added: 0, versions: 0, duplicates: [], failed: [], leftOut: [], unread: [], cuts: [], notKept: 0,
    refusal: null };
  const all = [];
  for (const { name, file } of files) {
    if (signal.aborted) break;
    if (/\.zip$/i.test(name)) {
      const got = await readZip(zipWorker, name, file, signal, (read, size) => onProgress(read, size,
        `Reading ${name}: ${Math.round(read / 1e6)} of ${Math.round(size / 1e6)} MB`));
      if (got.error) {
        result.unread.push({ name, reason: got.error });
        continue;
      }
      for (const member of got.files) {
        if (member.refused) result.leftOut.push({ name: member.name, reason: member.refused });
        else all.push(member);
      }
      if (got.cut) result.cuts.push({ name, ...got.cut, at: got.cut.at && `${name}/${got.cut.at}` });
    } else if (file.size > limit) {
      // Refused before it is read.
      result.leftOut.push({ name, reason: LEFT_OUT.tooLarge });
    } else {
      all.push({ name, bytes: new Uint8Array(await file.arrayBuffer()) });
    }
  }
  const sorted = sortByManifest(all);
  result.lists = sorted.unread;
  for (const { file } of sorted.missing) result.leftOut.push({ name: file, reason: LEFT_OUT.missing });
  const { entries: groups, skipped } = groupFiles(sorted.loose);
  result.skipped = skipped;

  // Each entry as the store takes it ({ item }, or no item when it is left
  // out), and the files left out ({ leftOut }) or of which no dump could be
  // made ({ failed }).
  const prepare = async (entry) => {
    const leftOut = [];
    if (entry.versions) {
      const checked = await checkDump(converter, entry.bytes);
      if (checked.reason) return { leftOut: [{ name: entry.file, reason: checked.reason }] };
      const versions = [];
      for (const version of entry.versions) {
        const old = await checkDump(converter, version.bytes);
        if (old.reason) leftOut.push({ name: version.file, reason: old.reason });
        else versions.push({ bytes: version.bytes, text: old.text, saved: version.saved });
      }
      return { leftOut, item: { bytes: entry.bytes, name: entry.name, text: checked.text, source: entry.source,
        tags: entry.tags, added: entry.added, changed: entry.changed, versions, listed: true } };
    }
    const dump = entry.dump ?? await dumpOfText(converter, entry.text);
    if (!dump) return { failed: entry.name };
    const checked = await checkDump(converter, dump);
    if (checked.reason) return { leftOut: [{ name: entry.file, reason: checked.reason }] };
    return { item: { bytes: dump, name: entry.name, text: checked.text, source: "imported" } };
  };

  const candidates = [...sorted.entries, ...groups];
  // The converter works on the next few while the store adds those done, 20
  // in one transaction: neither waits for the other one file at a time.
  const AHEAD = 40;
  const BATCH = 20;
  const prepared = [];
  let batch = [];
  // The entries this import added or found already: each line of a list is
  // one entry, however alike two of them are.
  const claimed = new Set();
  // Where the browser refuses to keep more, the import ends there: what was
  // added before is kept, the batch refused and those after it are not.
  const addBatch = async () => {
    let results;
    try {
      results = await store.addMany(batch, { claimed });
    } catch (error) {
      if (kindOf(error) !== FULL) throw error;
      result.refusal = error.message;
      result.notKept = batch.length;
      batch = [];
      return;
    }
    for (const [k, { duplicate, entry }] of results.entries()) {
      if (duplicate) result.duplicates.push(entry.name);
      else {
        result.added++;
        result.versions += batch[k].versions?.length ?? 0;
      }
    }
    batch = [];
  };
  for (const [k, candidate] of candidates.entries()) {
    if (signal.aborted) break;
    if (result.refusal) {
      result.notKept += candidates.length - k;
      break;
    }
    for (let next = prepared.length; next < Math.min(candidates.length, k + AHEAD); next++) {
      prepared.push(prepare(candidates[next]));
    }
    const { item, leftOut = [], failed } = await prepared[k];
    prepared[k] = null;
    result.leftOut.push(...leftOut);
    if (failed) result.failed.push(failed);
    if (item) batch.push(item);
    if (batch.length === BATCH) await addBatch();
    if (k % 20 === 19) onProgress(k + 1, candidates.length, `${k + 1} of ${candidates.length} imported`);
  }
  if (batch.length) await addBatch();
  // Conversions under way when Stop came are let end, and what they made is not kept.
  await Promise.all(prepared);
  result.stopped = signal.aborted;
  return result;
}


// The page's words for what importFiles returned.
export function importSummary(result) {
  const versions = result.versions ? ` with ${counted(result.versions, "earlier version")}` : "";
  const parts = [`Imported ${counted(result.added, "dump")}${versions}${result.stopped ? " before Stop" : ""}.`];
  if (result.refusal) {
    parts.push(`${result.notKept} not kept: ${result.refusal}. Delete entries or free space on the disk, then import ` +
      "again: what is kept already is kept once.");
  }
  const { duplicates } = result;
  if (duplicates.length) parts.push(`Already in the library, kept once: ${duplicates.length > 5
    ? `${duplicates.slice(0, 5).join(", ")} and ${duplicates.length - 5} more` : duplicates.join(", ")}.`);
  if (result.failed.length) parts.push(`No dump could be made of ${result.failed.join(", ")}.`);
  if (result.leftOut.length) {
    // The files left out for each reason, the reasons in the order first met.
    const byReason = new Map();
    for (const { name, reason } of result.leftOut) byReason.set(reason, [...(byReason.get(reason) ?? []), name]);
    parts.push(`Left out: ${[...byReason].map(([reason, names]) => `${names.join(", ")} (${reason})`).join("; ")}.`);
  }
  if (result.unread.length) parts.push(`Not read: ${result.unread.map((file) => `${file.name} (${file.reason})`)
    .join(", ")}.`);
  for (const cut of result.cuts) {
    parts.push(`${cut.name} is cut off${cut.at ? ` in ${cut.at}` : ""}: the ${counted(cut.after, "file")} before the cut ` +
      `${cut.after === 1 ? "was" : "were"} read.`);
  }
  for (const list of result.lists) {
    parts.push(`The list ${list.name} was not read (${list.reason}): the files beside it were imported by their names.`);
  }
  const { skipped } = result;
  if (skipped.length) parts.push(`Left out (no .syx or .txt): ${skipped.slice(0, 5).join(", ")}${skipped.length > 5 ? " ..." : ""}.`);
  return parts.join(" ");
}
