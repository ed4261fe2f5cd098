// The names under which the page offers a document's text and dump.

const EXTENSION = /\.(syx|txt)$/i;

// The name of a document without its extension: `preset.syx.txt` (a dump's
// text saved by another tool) is `preset`, so that its dump is `preset.syx`.
export function documentName(fileName) {
  let name = fileName.replace(EXTENSION, "");
  name = name.replace(EXTENSION, "");
  return name || "preset";
}

// The name of a received dump, from the date and time it arrived:
// `received 2026-12-15 22-31-05.syx` (no colon: Windows refuses one in a name).
export function receivedName(date) {
  const two = (n) => String(n).padStart(2, "0");
  return `received ${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}-${two(date.getMinutes())}-${two(date.getSeconds())}`;
}
