import { test } from "node:test";
import assert from "node:assert/strict";
import { groupFiles, safeName, uniqueNames } from "../../../../web/src/library/files.js";

test("names made safe for every system", () => {
  for (const [name, expected] of [
    ["Night Drive", "Night Drive"],
    ["a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"],
    ["tab\there\u0001", "tab_here_"],
    ["CON", "CON_"],
    ["lpt1.syx", "lpt1_.syx"],
    ["name. . ", "name"],
    ["...hidden", "hidden"],
    ["", "preset"],
    ["???", "___"],
    ["x".repeat(300), "x".repeat(100)],
    ["Cafe\u0301", "Caf\u00e9"],
    // Devices by other names; a long name cut at whole letters, to 200 bytes of UTF-8.
    ["COM\u00b9.txt", "COM\u00b9_.txt"],
    ["conout$", "conout$_"],
    ["a" + "\u{1F3B9}".repeat(60), "a" + "\u{1F3B9}".repeat(49)],
    ["\u20ac".repeat(120), "\u20ac".repeat(66)],
    ["\u00e9".repeat(100), "\u00e9".repeat(100)],
    // Only a whole name is a device's; spaces run together and none at either end.
    ["Falcon", "Falcon"],
    ["Console.syx", "Console.syx"],
    ["  Warm   Pad  ", "Warm Pad"],
  ]) {
    assert.equal(safeName(name), expected, JSON.stringify(name));
  }
});

test("each name once, whatever its case", () => {
  assert.deepEqual(uniqueNames(["Bass", "bass", "Bass", "Pad", "Bass (2)"]),
    ["Bass", "bass (2)", "Bass (3)", "Pad", "Bass (2) (2)"]);
});

test("imported files grouped: a dump with the text beside it, a text alone, others left out", () => {
  const b = (n) => Uint8Array.of(n);
  const { entries, skipped } = groupFiles([
    { name: "bank/Pad.syx", bytes: b(1) }, { name: "bank/Pad.txt", bytes: b(2) },
    { name: "Lead.syx.txt", bytes: b(3) }, { name: "other/Pad.syx", bytes: b(4) },
    { name: "read me.md", bytes: b(5) }, { name: "folder/", bytes: b(6) },
    // Names that differ by more than case are two entries; a file of no name is a preset.
    { name: "Maß.syx", bytes: b(7) }, { name: "MASS.txt", bytes: b(8) }, { name: "bank/.syx", bytes: b(9) },
  ]);
  // Each named by the file of its dump, or of its text where it has no dump.
  assert.deepEqual(entries, [{ name: "Pad", dump: b(1), text: b(2), file: "bank/Pad.syx" },
    { name: "Lead", dump: null, text: b(3), file: "Lead.syx.txt" }, { name: "Pad", dump: b(4), text: null, file: "other/Pad.syx" },
    { name: "Maß", dump: b(7), text: null, file: "Maß.syx" }, { name: "MASS", dump: null, text: b(8), file: "MASS.txt" },
    { name: "preset", dump: b(9), text: null, file: "bank/.syx" }]);
  assert.deepEqual(skipped, ["read me.md"]);
});
