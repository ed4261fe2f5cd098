// The library as files: the names an entry is exported under, safe on every
// system and each once in a ZIP; and what files imported belong together.

// Characters that Windows, macOS or Linux refuse in a file name, and the
// names Windows keeps for its devices.
const UNSAFE = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;
const RESERVED = /^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]|conin\$|conout\$)$/i;
const LONGEST = 100;
// Linux and macOS take names of up to 255 bytes of UTF-8: room is left for
// " (12)" and the extension.
const LONGEST_BYTES = 200;
const utf8 = new TextEncoder();

// `name` cut to LONGEST characters and LONGEST_BYTES bytes, whole
// characters only (half a letter of two UTF-16 units is no name).
function cut(name) {
  let kept = "";
  let bytes = 0;
  for (const letter of Array.from(name).slice(0, LONGEST)) {
    bytes += utf8.encode(letter).length;
    if (bytes > LONGEST_BYTES) break;
    kept += letter;
  }
  return kept;
}

// `name` as a file name without extension that every system takes.
export function safeName(name) {
  let safe = name.normalize("NFC").replace(UNSAFE, "_").replace(/\s+/g, " ").trim();
  safe = cut(safe.replace(/^\.+/, "")).replace(/[. ]+$/, "");
  // "CON.txt" is a device too: the mark goes before the first dot.
  const stem = safe.split(".")[0];
  if (RESERVED.test(stem)) safe = `${stem}_${safe.slice(stem.length)}`;
  return safe || "preset";
}

// The file names (without extension) of `names`, made safe and each once:
// a second "Bass" is "Bass (2)"; names that differ in case only count as one,
// as they do on Windows and macOS.
export function uniqueNames(names) {
  const taken = new Set();
  return names.map((name) => {
    const base = safeName(name);
    let unique = base;
    for (let k = 2; taken.has(unique.toLowerCase()); k++) unique = `${base} (${k})`;
    taken.add(unique.toLowerCase());
    return unique;
  });
}

// Files to import ({ name, bytes }, `name` possibly with folders) as the
// entries they make: { name, dump, text, file } where `dump` holds the bytes
// of a .syx file and `text` those of the .txt beside it (same folder and
// name), and `file` is the name of the dump's file (of the text's, for a
// text alone); a text alone is an entry too, a dump made of it on import.
// Other files are listed in `skipped`.
export function groupFiles(files) {
  const groups = new Map();
  const skipped = [];
  for (const file of files) {
    // A folder ends in "/", and so has no kind.
    const match = /(.*?)(\.syx)?(\.txt)?$/i.exec(file.name);
    const kind = match[3] ? "text" : match[2] ? "dump" : null;
    if (!kind) {
      if (!file.name.endsWith("/")) skipped.push(file.name);
      continue;
    }
    const key = match[1].toLowerCase();
    const group = groups.get(key) ?? { name: match[1].split("/").pop() || "preset", dump: null, text: null, file: null };
    group[kind] = file.bytes;
    if (kind === "dump" || group.dump === null) group.file = file.name;
    groups.set(key, group);
  }
  return { entries: [...groups.values()], skipped };
}
