// The library as a folder of files, as its ZIP holds it and as a folder
// unpacked from that ZIP has it: each entry's dump NAME.syx with its text
// NAME.txt beside it (as `dumpline -i NAME.syx` writes it), its earlier
// dumps in versions/NAME/1.syx, 2.syx ... (oldest first) with their texts,
// and the list of the entries, dumpline-library.json: what no file name
// can carry (the exact name, tags, dates, where it came from), one entry a
// line, so that a diff of two exports reads entry by entry.
import { encode } from "../common/codec.js";
import { safeName } from "./files.js";

export const MANIFEST = "dumpline-library.json";
export const MANIFEST_KIND = "dumpline library";
export const MANIFEST_VERSION = 1;

// `name` as a file name without extension: safe on every system, and never
// ending in .syx or .txt, so that its files have one extension each
// ("x.syx" is x_syx.syx and x_syx.txt, not x.syx.syx and x.syx.txt, whose
// text a folder imported without its list would take for the text of x.syx).
export function fileStem(name) {
  return safeName(name).replace(/\.(syx|txt)$/i, "_$1");
}

// The file names (stems) of `entries` ({ id, name, added }), in their order:
// each once, whatever its case (as Windows and macOS compare names). The
// entries take them in the order they were added, so that an entry keeps its
// names from one export to the next: a later "Bass" is "Bass (2)" whatever
// the list's order, and an entry added since takes no name of an older one.
export function fileStems(entries) {
  const taken = new Set();
  const stems = new Map();
  const byAge = [...entries].sort((a, b) => (a.added ?? 0) - (b.added ?? 0) || (a.id ?? 0) - (b.id ?? 0));
  for (const entry of byAge) stems.set(entry, freeStem(entry.name ?? "", taken));
  return entries.map((entry) => stems.get(entry));
}

// A file name's form in which names that differ only in case are one.
export const caseless = (name) => name.toUpperCase().toLowerCase();

// The stem of `name` that `taken` (a Set of caseless stems) does not hold,
// ` (2)`, ` (3)` ... after it where it must, then taken too.
export function freeStem(name, taken) {
  const base = fileStem(name);
  let stem = base;
  for (let k = 2; taken.has(caseless(stem)); k++) stem = `${base} (${k})`;
  taken.add(caseless(stem));
  return stem;
}

const isoDate = (ms) => (Number.isFinite(ms) && Number.isFinite(new Date(ms).getTime()) ? new Date(ms).toISOString()
  : undefined);
const PRESET = /^preset (\d+) of the device$/;

// The files of one entry read from the library ({ entry, bytes, text,
// versions: [{ bytes, text, saved }] }) under the stem `stem`, and its line
// of the list: { files: [{ name, bytes, text }], record }. A file's `text`
// is true for a text (which is deflated), false for a dump; a text is the
// converter's, its bytes as the tool wrote them.
export function entryFiles({ entry, bytes, text, versions = [] }, stem) {
  const files = [{ name: `${stem}.syx`, bytes, text: false }, { name: `${stem}.txt`, bytes: encode(text ?? "", "\n"),
    text: true }];
  const preset = PRESET.exec(entry.source ?? "");
  const record = { name: entry.name, dump: `${stem}.syx`, text: `${stem}.txt`, tags: [...(entry.tags ?? [])],
    source: entry.source ?? "", preset: preset ? Number(preset[1]) : undefined, added: isoDate(entry.added),
    changed: isoDate(entry.changed), versions: [] };
  for (const [k, version] of versions.entries()) {
    const path = `versions/${stem}/${k + 1}`;
    files.push({ name: `${path}.syx`, bytes: version.bytes, text: false },
      { name: `${path}.txt`, bytes: encode(version.text ?? "", "\n"), text: true });
    record.versions.push({ dump: `${path}.syx`, text: `${path}.txt`, saved: isoDate(version.saved) });
  }
  return { files, record };
}

// The list of the entries `records` as its file's text: plain UTF-8 JSON,
// its kind and form first, then one entry a line.
export function manifestJson(records) {
  const lines = records.map((record) => `    ${JSON.stringify(record)}`);
  return `{\n  "kind": "${MANIFEST_KIND}",\n  "version": ${MANIFEST_VERSION},\n  "entries": [\n${lines.join(",\n")}` +
    `${lines.length ? "\n" : ""}  ]\n}\n`;
}

// A dump's path of the list: relative, forward slashes, no way out of its
// folder, a .syx file; and its text's, only the .txt beside it. No line of a
// list (edited by hand, or merged) makes a file of the user's, a README say,
// an entry's, which a folder kept by the page would rewrite or remove.
const isDump = (path) => typeof path === "string" && !path.startsWith("/") && /.\.syx$/i.test(path) &&
  !path.split(/[/\\]/).includes("..");
const textBeside = (dump, text) => (typeof text === "string" &&
  text.toLowerCase() === `${dump.slice(0, -4)}.txt`.toLowerCase() ? text : undefined);
const dateOf = (text) => {
  const ms = typeof text === "string" ? Date.parse(text) : NaN;
  return Number.isFinite(ms) ? ms : undefined;
};

// The entries of a list's text ({ entries } with each entry's name, dump and
// text paths, tags, source, dates as numbers and versions), or { error }
// saying why it is none. What an entry lacks takes what an import gives.
export function readManifest(text) {
  let data;
  try {
    data = JSON.parse(text.replace(/^\ufeff/, ""));
  } catch {
    return { error: "it is no JSON" };
  }
  if (!data || data.kind !== MANIFEST_KIND || !Array.isArray(data.entries)) {
    return { error: "it is no list of a Dumpline library" };
  }
  if (!Number.isInteger(data.version) || data.version > MANIFEST_VERSION) {
    return { error: `it is of a later form (${JSON.stringify(data.version)}) than this page reads` };
  }
  const entries = [];
  for (const [k, entry] of data.entries.entries()) {
    if (!entry || !isDump(entry.dump)) return { error: `its entry ${k + 1} names no dump file` };
    const versions = Array.isArray(entry.versions) ? entry.versions.filter((version) => isDump(version?.dump)) : [];
    entries.push({
      name: typeof entry.name === "string" && entry.name !== "" ? entry.name
        : entry.dump.split("/").pop().replace(/\.syx$/i, ""),
      dump: entry.dump, text: textBeside(entry.dump, entry.text),
      tags: Array.isArray(entry.tags) ? entry.tags.filter((tag) => typeof tag === "string") : [],
      source: typeof entry.source === "string" ? entry.source : "imported",
      added: dateOf(entry.added), changed: dateOf(entry.changed),
      versions: versions.map((version) => ({ dump: version.dump, text: textBeside(version.dump, version.text),
        saved: dateOf(version.saved) })),
    });
  }
  return { entries };
}

// Files imported ({ name, bytes }, `name` with its folders) sorted out by
// the lists among them: { entries, loose, unread, missing }. `entries` are
// the entries of the lists, each with its dump's bytes (`bytes`, from
// `file`) and its versions' ({ bytes, file, saved }); `loose` the files no
// list names (imported by their names, as files made by hand); `unread`
// the lists that could not be read ({ name, reason }: the files beside
// them are loose); `missing` the files a list names that are not there
// ({ name, file }: the entry's name, the file's path).
export function sortByManifest(files) {
  const byPath = new Map(files.map((file) => [file.name, file]));
  const claimed = new Set();
  const entries = [];
  const unread = [];
  const missing = [];
  for (const list of files.filter((file) => file.name.split("/").pop() === MANIFEST)) {
    const folder = list.name.slice(0, -MANIFEST.length);
    let read;
    try {
      read = readManifest(new TextDecoder("utf-8", { fatal: true }).decode(list.bytes));
    } catch {
      read = { error: "it is no UTF-8 text" };
    }
    claimed.add(list.name);
    if (read.error) {
      unread.push({ name: list.name, reason: read.error });
      continue;
    }
    for (const entry of read.entries) {
      const dump = byPath.get(folder + entry.dump);
      for (const path of [entry.dump, entry.text, ...entry.versions.flatMap((v) => [v.dump, v.text])]) {
        if (path !== undefined) claimed.add(folder + path);
      }
      if (!dump) {
        missing.push({ name: entry.name, file: folder + entry.dump });
        continue;
      }
      const versions = [];
      for (const version of entry.versions) {
        const file = byPath.get(folder + version.dump);
        if (file) versions.push({ bytes: file.bytes, file: file.name, saved: version.saved });
        else missing.push({ name: entry.name, file: folder + version.dump });
      }
      entries.push({ ...entry, bytes: dump.bytes, file: dump.name, versions });
    }
  }
  return { entries, loose: files.filter((file) => !claimed.has(file.name)), unread, missing };
}
