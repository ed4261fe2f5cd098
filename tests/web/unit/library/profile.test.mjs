import { test } from "node:test";
import assert from "node:assert/strict";
import { PROFILE_KIND, profileJson, profileOfFields, profileStatus, readProfile, readSettings }
  from "../../../../web/src/library/profile.js";

const typed = { request: "F0 00 20 32 00 15 30 {n} F7", from: "3", to: "5", timeout: "500", silence: "100",
  pause: "20", namePattern: "{n} {name}", nameExpression: "^NAME (.*)", otherDevice: "apart" };

test("the backup's settings as typed, each field checked with what it takes", () => {
  const read = readSettings(typed);
  assert.deepEqual([read.numbers, read.settings, read.request.ids], [[3, 4, 5], { timeout: 500, silence: 100, pause: 20,
    otherDevice: "apart", namePattern: "{n} {name}", nameExpression: "^NAME (.*)" }, { device: 0, model: 0x15 }]);
  assert.deepEqual(Array.from(read.request.bytes(4)), [0xf0, 0, 0x20, 0x32, 0, 0x15, 0x30, 4, 0xf7]);
  // The edges of each range are taken.
  for (const [field, value] of [["timeout", "1"], ["timeout", "600000"], ["silence", " 60000 "], ["pause", "0"],
    ["pause", "10000"], ["from", "0"], ["to", "127"], ["otherDevice", "out"], ["nameExpression", ""]]) {
    assert.equal(readSettings({ ...typed, [field]: value }).error, undefined, `${field} ${value}`);
  }
  const range = "From and To: whole numbers from 0 to 127, From not above To";
  for (const [field, value, error] of [
    ["request", "F0 00 20 32 00 15 30 05 F7", "the request of the MIDI section must be one that holds {n} or {nn}"],
    ["request", "F0 {n}", "the request of the MIDI section must be one SysEx message in hex: F0, data bytes below 80 " +
      "or {n} or {nn}, F7"],
    ["from", "500", range],
    ["to", "-3", range],
    ["to", "128", range],
    ["timeout", "0", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["timeout", "600001", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["timeout", "", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["timeout", "1.5", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["timeout", "1e3", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["timeout", "10.", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["timeout", "0x10", "the time-out (no answer after) must be a whole number of ms from 1 to 600000"],
    ["silence", "99", "the silence of the MIDI section must be a whole number of ms from 100 to 60000"],
    ["silence", "60001", "the silence of the MIDI section must be a whole number of ms from 100 to 60000"],
    ["pause", "10001", "the pause of the MIDI section must be a whole number of ms from 0 to 10000"],
    ["pause", "-1", "the pause of the MIDI section must be a whole number of ms from 0 to 10000"],
    ["nameExpression", "(", "the expression for {name} is no regular expression"],
    ["otherDevice", "keep", "an answer from another device must be kept apart or left out"],
  ]) {
    assert.deepEqual(readSettings({ ...typed, [field]: value }), { error }, `${field} ${value}`);
  }
  // The first field that does not work is named.
  assert.deepEqual(readSettings({ ...typed, from: "500", to: "-3", timeout: "0" }), { error: range });
  // A retry asks its numbers, whatever From and To say now.
  assert.deepEqual(readSettings({ ...typed, from: "x" }, [7, 9]).numbers, [7, 9]);
  assert.match(readSettings({ ...typed, timeout: "0" }, [7]).error, /^the time-out/);
});

test("the profile of the fields as typed keeps the numbers that work", () => {
  assert.deepEqual(profileOfFields({ ...typed, request: " F0 {n} F7 ", to: "x", timeout: "0" }, "Mine"), {
    name: "Mine", request: "F0 {n} F7", from: 3, silence: 100, pause: 20, namePattern: "{n} {name}",
    nameExpression: "^NAME (.*)", otherDevice: "apart" });
});

test("a device profile written and read back; what is no profile is refused with its reason", () => {
  const profile = { name: "My synth", request: "F0 00 {n} F7", from: 0, to: 99, timeout: 3000, silence: 500,
    pause: 20, namePattern: "{n} {name}", nameExpression: "^NAME (.*)" };
  assert.deepEqual(readProfile(profileJson({ ...profile, extra: "left out" })), { profile });
  assert.deepEqual(readProfile(profileJson({ ...profile, otherDevice: "out" })),
    { profile: { ...profile, otherDevice: "out" } });
  assert.deepEqual(JSON.parse(profileJson({ name: "x", from: "3", to: 5 })),
    { kind: PROFILE_KIND, version: 1, name: "x", to: 5 });
  assert.ok(profileJson({}).endsWith("}\n"));
  for (const [text, error] of [
    ["{", "the file is no JSON"],
    ["[]", "the file is no Dumpline device profile"],
    ["null", "the file is no Dumpline device profile"],
    ['{"kind":"other"}', "the file is no Dumpline device profile"],
    ['{"kind":"dumpline device profile","from":"0"}', "its from is no number"],
    ['{"kind":"dumpline device profile","otherDevice":1}', "its otherDevice is no string"],
  ]) {
    assert.deepEqual(readProfile(text), { error }, text);
  }
});

test("a profile whose values do not work is refused, each field that does not named", () => {
  const of = (fields) => JSON.stringify({ kind: PROFILE_KIND, version: 1, ...fields });
  const range = (to) => `From and To: whole numbers from 0 to ${to}, From not above To`;
  const ms = (name, least, most) => `${name} must be a whole number of ms from ${least} to ${most}`;
  for (const [fields, error] of [
    [{ from: 500, to: -3, timeout: 0 }, `${range(16383)}; ${ms("the time-out (no answer after)", 1, 600000)}`],
    [{ from: 500, to: 200 }, range(16383)],
    [{ from: 16384 }, range(16383)],
    [{ from: 1.5 }, range(16383)],
    [{ to: 16384 }, range(16383)],
    [{ to: -1 }, range(16383)],
    [{ timeout: 600001 }, ms("the time-out (no answer after)", 1, 600000)],
    [{ timeout: 2.5 }, ms("the time-out (no answer after)", 1, 600000)],
    [{ silence: 99 }, ms("the silence of the MIDI section", 100, 60000)],
    [{ silence: 60001 }, ms("the silence of the MIDI section", 100, 60000)],
    [{ pause: -1 }, ms("the pause of the MIDI section", 0, 10000)],
    [{ pause: 10001 }, ms("the pause of the MIDI section", 0, 10000)],
    [{ request: "F0 00 05 F7" }, "the request of the MIDI section must be one that holds {n} or {nn}"],
    [{ request: "hello" }, "the request of the MIDI section must be one SysEx message in hex: F0, data bytes below 80 " +
      "or {n} or {nn}, F7"],
    [{ request: "F0 {n} F7", to: 128 }, range(127)],
    [{ request: "F0 {n} F7", from: 128 }, range(127)],
    [{ nameExpression: "(" }, "the expression for {name} is no regular expression"],
    [{ otherDevice: "keep" }, "an answer from another device must be kept apart or left out"],
  ]) {
    assert.deepEqual(readProfile(of(fields)), { error, values: true }, JSON.stringify(fields));
  }
  // The edges are taken, and the fields that are there are checked alone.
  for (const fields of [{ from: 0, to: 16383, timeout: 1, silence: 100, pause: 0 }, { timeout: 600000, silence: 60000,
    pause: 10000 }, { from: 7, to: 7 }, { request: "F0 {n} F7", to: 127 }, { request: "F0 {nn} F7", to: 16383 },
  { to: 200 }, { from: 200 }, { nameExpression: "" }, { otherDevice: "apart" }]) {
    assert.deepEqual(readProfile(of(fields)), { profile: fields }, JSON.stringify(fields));
  }
});

test("what is said of a profile file taken or not", () => {
  assert.equal(profileStatus({ profile: { name: "Sixteen" } }, "x.json"),
    "Profile \"Sixteen\" taken: request, range, time-out, pacing and names.");
  assert.equal(profileStatus({ profile: {} }, "x.json"),
    "Profile \"x.json\" taken: request, range, time-out, pacing and names.");
  assert.equal(profileStatus({ error: "the file is no JSON" }, "x.json"),
    "The profile was not taken: the file is no JSON (a dumpline device profile is expected).");
  assert.equal(profileStatus(readProfile(JSON.stringify({ kind: PROFILE_KIND, from: 500, to: -3, timeout: 0 })), "x.json"),
    "The profile was not taken: From and To: whole numbers from 0 to 16383, From not above To; the time-out (no answer " +
    "after) must be a whole number of ms from 1 to 600000.");
});
