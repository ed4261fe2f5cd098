// The tool's messages and the page's counts in words that read right: a
// count with its noun in the number it needs, the tool's note on the
// direction it took told apart from its warnings, the character that a
// skipped line holds shown as it is, and what was dropped but not opened.
import { isMark, MARK } from "./codec.js";

// `count` with `one` or `many`: "1 line", "2 lines".
export const counted = (count, one, many = `${one}s`) => `${count} ${count === 1 ? one : many}`;

// Names one after another: "a", "a and b", "a, b and c".
const listed = (names) => (names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`);

// What the file status says of a drop that holds no file to open: the
// folders in it by name, if any.
export const nothingDropped = (folders) => (folders.length
  ? `Nothing was opened: ${listed(folders)} ${folders.length === 1 ? "is a folder" : "are folders"}. ` +
    "Drop a .syx or .txt file."
  : "Nothing was opened: what was dropped holds no file. Drop a .syx or .txt file.");

// What the file status adds after the result of the one file opened of a
// drop: the other files and the folders dropped with it, each said as
// what it is; "" when there were none.
export function notOpened(files, folders) {
  const told = [];
  if (files.length) {
    told.push(`Only one file opens at a time: ${listed(files)} ${files.length === 1 ? "was" : "were"} not opened.`);
  }
  if (folders.length) {
    told.push(`${listed(folders)} ${folders.length === 1 ? "is a folder and was" : "are folders and were"} not opened.`);
  }
  return told.join(" ");
}

// The tool's note on the direction it took from the first byte, in the
// automatic direction: what it did, not a fault.
const DIRECTION_NOTE = /^First byte is (no )?SysEx start - using /;
export const isNote = (text) => DIRECTION_NOTE.test(text);

// The tool's byte stands alone before "]", so it is no UTF-8: the page shows
// it as a mark, U+F700 plus the byte (see codec.js).
const INVALID = /^Found invalid character \[([\uf780-\uf7ff])\]/;
const hex = (n, width) => n.toString(16).toUpperCase().padStart(width, "0");
const VISIBLE = /[\p{L}\p{N}\p{P}\p{S}]/u;
const utf8 = new TextEncoder();

// The character of `line` (the text of the line that the tool skipped) whose
// last byte in UTF-8 is `byte`, the one the tool names: the last such before
// a comment, where the tool looks. (A byte of 0x80 or more that is no letter
// stands in the line as a mark, whose last byte in UTF-8 is a continuation
// byte: where that is the byte named, the mark is the character.)
function characterOf(line, byte) {
  const mark = line.search(/[#;]/);
  const characters = [...(mark < 0 ? line : line.slice(0, mark))];
  return characters.reverse().find((character) => utf8.encode(character).at(-1) === byte) ?? null;
}

// The message `text` of the tool as the page shows it: "Found invalid
// character [X]" names a single byte of the letter, shown as a box; the page
// shows the letter of the line `line` that it belongs to, with its code
// (U+XXXX), or the byte where it is no letter. Other messages are as said.
export function readableMessage(text, line = null) {
  const found = INVALID.exec(text);
  if (!found) return text;
  const byte = found[1].charCodeAt(0) - MARK;
  const character = line === null ? null : characterOf(line, byte);
  let shown = `byte 0x${hex(byte, 2)}`;
  if (character !== null && !isMark(character.codePointAt(0))) {
    const point = `U+${hex(character.codePointAt(0), 4)}`;
    shown = VISIBLE.test(character) ? `${character}, ${point}` : point;
  }
  return `Found invalid character [${shown}]${text.slice(found[0].length)}`;
}
