import { test } from "node:test";
import assert from "node:assert/strict";
import { counted, isNote, notOpened, nothingDropped, readableMessage } from "../../../../web/src/common/wording.js";

test("a count takes its noun in the number it needs", () => {
  assert.equal(counted(1, "line"), "1 line");
  assert.equal(counted(0, "line"), "0 lines");
  assert.equal(counted(2, "message"), "2 messages");
  assert.equal(counted(1, "line was", "lines were"), "1 line was");
  assert.equal(counted(3, "line was", "lines were"), "3 lines were");
});

test("the tool's note on the direction is no warning", () => {
  assert.ok(isNote("First byte is no SysEx start - using text to SysEx conversion."));
  assert.ok(isNote("First byte is SysEx start - using SysEx to text conversion."));
  assert.ok(!isNote("Found block 5, expected block 4. File corrupted?"));
});

test("the character of a skipped line is shown as it is", () => {
  const said = (byte) => `Found invalid character [${String.fromCharCode(0xf700 + byte)}]. Skipping line.`;
  const cases = [
    // The tool names the last byte of é (C3 A9) in UTF-8; the line holds the letter.
    [said(0xa9), "LABEL Caf\u00e9", "Found invalid character [\u00e9, U+00E9]. Skipping line."],
    [said(0xac), "NOTE \u20ac 3", "Found invalid character [\u20ac, U+20AC]. Skipping line."],
    // Of two letters, the one whose byte the tool names; one in a comment is not looked at.
    [said(0xbc), "A \u00fc \u00e9 # \u00bc", "Found invalid character [\u00fc, U+00FC]. Skipping line."],
    // A letter that shows nothing: its code only.
    [said(0x8b), "A\u200bB", "Found invalid character [U+200B]. Skipping line."],
    // A byte that is no UTF-8 letter, shown in the text as a mark.
    [said(0xff), "A \uf7ff B", "Found invalid character [byte 0xFF]. Skipping line."],
    // No line to look in: the byte.
    [said(0xa9), null, "Found invalid character [byte 0xA9]. Skipping line."],
    // An emoji: four bytes in UTF-8, two characters of the editor's text.
    [said(0xb9), "END \ud83c\udfb9", "Found invalid character [\ud83c\udfb9, U+1F3B9]. Skipping line."],
    // Letters beyond the marks' range are letters, not marks.
    [said(0xa1), "WIDE \uff21", "Found invalid character [\uff21, U+FF21]. Skipping line."],
    // Of two letters whose last bytes are alike (\u00a9 is C2 A9), the last one before a comment.
    [said(0xa9), "A \u00a9 \u00e9 # \u00a9", "Found invalid character [\u00e9, U+00E9]. Skipping line."],
    [said(0xa9), "A \u00e9 \u00a9", "Found invalid character [\u00a9, U+00A9]. Skipping line."],
    [said(0xa9), "# \u00e9", "Found invalid character [byte 0xA9]. Skipping line."],
    // A byte that is no letter, after a letter of the same last byte: the byte, as the tool took it.
    [said(0xa9), "A \u00e9 \uf7a9", "Found invalid character [byte 0xA9]. Skipping line."],
    [said(0xe9), "A \u00e9 \uf7e9", "Found invalid character [byte 0xE9]. Skipping line."],
    [said(0x80), "A \u0080", "Found invalid character [U+0080]. Skipping line."],
  ];
  for (const [text, line, shown] of cases) assert.equal(readableMessage(text, line), shown, line);
  assert.equal(readableMessage("Found block 5, expected block 4. File corrupted?", "x"),
    "Found block 5, expected block 4. File corrupted?");
  // Only the tool's own words, at the start, naming a byte that is no letter.
  for (const other of [`Not ${said(0xa9)}`, "Found invalid character [x]. Skipping line.",
    `Found invalid character [${String.fromCharCode(0xf77f)}]. Skipping line.`]) {
    assert.equal(readableMessage(other, "LABEL Caf\u00e9"), other);
  }
});

test("the direction note is told only as the tool words it, at the start", () => {
  assert.ok(!isNote("A First byte is SysEx start - using SysEx to text conversion."));
  assert.ok(!isNote("First byte is maybe SysEx start - using SysEx to text conversion."));
});

test("what was dropped and not opened is named as what it is", () => {
  assert.equal(nothingDropped([]), "Nothing was opened: what was dropped holds no file. Drop a .syx or .txt file.");
  assert.equal(nothingDropped(["presets"]), "Nothing was opened: presets is a folder. Drop a .syx or .txt file.");
  assert.equal(nothingDropped(["a", "b", "c"]), "Nothing was opened: a, b and c are folders. Drop a .syx or .txt file.");
  assert.equal(notOpened([], []), "");
  assert.equal(notOpened(["b.txt"], []), "Only one file opens at a time: b.txt was not opened.");
  assert.equal(notOpened(["b.txt", "c.txt"], []), "Only one file opens at a time: b.txt and c.txt were not opened.");
  assert.equal(notOpened([], ["presets"]), "presets is a folder and was not opened.");
  assert.equal(notOpened(["b.txt"], ["x", "y"]),
    "Only one file opens at a time: b.txt was not opened. x and y are folders and were not opened.");
});
