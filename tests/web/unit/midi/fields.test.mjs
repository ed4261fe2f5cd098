// The MIDI section's fields as typed: the number fields' ranges and the
// request's form, each with the words said beside the field.
import { test } from "node:test";
import assert from "node:assert/strict";
import { checkField, checkNumber, checkRequest, NUMBER_FIELDS } from "../../../../web/src/midi/fields.js";

test("a number field takes a whole number within its range, blanks around it allowed", () => {
  const cases = [
    ["silence", "100", 100], ["silence", "60000", 60000], ["silence", "99", null], ["silence", "60001", null],
    ["silence", " 2000 ", 2000], ["pause", "0", 0], ["pause", "10000", 10000], ["pause", "10001", null],
    ["slow-pause", "60000", 60000], ["slow-pause", "60001", null], ["slow-bytes", "1", 1], ["slow-bytes", "0", null],
    ["slow-bytes", "1000000", 1000000], ["slow-bytes", "1000001", null], ["pause", "", null], ["pause", "1.5", null],
    ["pause", "1e3", null], ["pause", "-1", null], ["pause", "0x10", null], ["pause", "2 0", null],
    ["pause", "a20", null], ["pause", "20a", null],
  ];
  for (const [id, typed, value] of cases) {
    assert.deepEqual(checkNumber(id, typed).value, value, `${id} "${typed}"`);
    assert.equal(checkField(id, typed).value, value, `${id} "${typed}" through checkField`);
  }
});

test("a number that does not work says what does, beside its field; one that works says nothing", () => {
  assert.deepEqual(checkNumber("silence", "5"), { value: null, error: "a whole number of ms from 100 to 60000" });
  assert.deepEqual(checkNumber("pause", "x"), { value: null, error: "a whole number of ms from 0 to 10000" });
  assert.deepEqual(checkNumber("slow-pause", ""), { value: null, error: "a whole number of ms from 0 to 60000" });
  assert.deepEqual(checkNumber("slow-bytes", "0"), { value: null, error: "a whole number of bytes from 1 to 1000000" });
  assert.deepEqual(checkNumber("slow-bytes", "256"), { value: 256, error: "" });
  assert.deepEqual(Object.keys(NUMBER_FIELDS), ["silence", "pause", "slow-pause", "slow-bytes"]);
});

test("the request is one SysEx message in hex, or none when the field is empty", () => {
  const bad = "one SysEx message in hex: F0, data bytes below 80, F7";
  const cases = [
    ["", null, ""], ["   ", null, ""], ["F0 7F F7", [0xf0, 0x7f, 0xf7], ""], ["f0,01,f7", [0xf0, 0x01, 0xf7], ""],
    ["0xF0 0x1 0Xf7", [0xf0, 0x01, 0xf7], ""], [" F0  F7 ", [0xf0, 0xf7], ""], ["F0, 00 ,F7", [0xf0, 0x00, 0xf7], ""],
    ["F0", undefined, bad], ["F7", undefined, bad], ["F0 80 F7", undefined, bad], ["F1 00 F7", undefined, bad],
    ["F0 00 F8", undefined, bad], ["F0 G1 F7", undefined, bad], ["F0 100 F7", undefined, bad],
    ["F0 00 7F", undefined, bad], ["F0 0x F7", undefined, bad], ["xF0 F7", undefined, bad], ["F0 F7 x", undefined, bad],
  ];
  for (const [typed, bytes, error] of cases) {
    const { value, error: said } = checkRequest(typed);
    assert.deepEqual(value === null || value === undefined ? value : [...value], bytes, `"${typed}"`);
    assert.equal(said, error, `"${typed}"`);
    assert.deepEqual(checkField("request", typed), { value, error });
  }
  assert.ok(checkRequest("F0 F7").value instanceof Uint8Array);
});
