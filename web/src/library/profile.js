// The settings of a backup, checked field by field whether typed on the page
// or read from a device profile (a small JSON file that owners of one device
// share), and that profile written. Pure.
import { expressionOf, parseRange, parseRequest } from "./placeholders.js";

const FIELDS = { name: "string", request: "string", from: "number", to: "number", timeout: "number",
  silence: "number", pause: "number", namePattern: "string", nameExpression: "string", otherDevice: "string" };
export const PROFILE_KIND = "dumpline device profile";

// The ranges that the page's fields take (the silence and the pause are the
// MIDI section's, as its fields take them).
const LAST_PRESET = 16383;
const NUMBERS = {
  from: { min: 0, max: LAST_PRESET, what: "" },
  to: { min: 0, max: LAST_PRESET, what: "" },
  timeout: { min: 1, max: 600000, what: "of ms ", field: "the time-out (no answer after)" },
  silence: { min: 100, max: 60000, what: "of ms ", field: "the silence of the MIDI section" },
  pause: { min: 0, max: 10000, what: "of ms ", field: "the pause of the MIDI section" },
};
const OTHER_DEVICE = ["apart", "out"];

const inRange = (value, { min, max }) => Number.isInteger(value) && value >= min && value <= max;
const typedNumber = (text) => (/^\d+$/.test(text.trim()) ? Number(text) : null);
const isExpression = (text) => expressionOf(text) !== null;

// The backup's settings as typed: `typed` holds the fields' texts { request,
// from, to, timeout, silence, pause, namePattern, nameExpression,
// otherDevice }; `numbers`, when given (a retry), stands for From and To.
// Gives { request (parseRequest's), numbers, settings: { timeout, silence,
// pause, otherDevice, namePattern, nameExpression } }, or { error } naming
// the first field that does not work and what it takes.
export function readSettings(typed, numbers = null) {
  const request = parseRequest(typed.request);
  if (request.error || !request.numbered) {
    return { error: `the request of the MIDI section must be ${request.error ?? "one that holds {n} or {nn}"}` };
  }
  const range = numbers ? { numbers } : parseRange(typed.from, typed.to, request.max);
  if (range.error) return { error: range.error };
  const settings = { otherDevice: typed.otherDevice, namePattern: typed.namePattern,
    nameExpression: typed.nameExpression };
  for (const field of ["timeout", "silence", "pause"]) {
    const { min, max, what } = NUMBERS[field];
    settings[field] = typedNumber(typed[field]);
    if (!inRange(settings[field], NUMBERS[field])) {
      return { error: `${NUMBERS[field].field} must be a whole number ${what}from ${min} to ${max}` };
    }
  }
  if (!isExpression(typed.nameExpression)) return { error: "the expression for {name} is no regular expression" };
  if (!OTHER_DEVICE.includes(typed.otherDevice)) {
    return { error: "an answer from another device must be kept apart or left out" };
  }
  return { request, numbers: range.numbers, settings };
}

// The profile of the fields as typed (`typed` as readSettings takes it) and
// `name`: the numbers that work as numbers, those that do not left out.
export function profileOfFields(typed, name) {
  const profile = { name, request: typed.request.trim(), namePattern: typed.namePattern,
    nameExpression: typed.nameExpression, otherDevice: typed.otherDevice };
  for (const field of Object.keys(NUMBERS)) {
    const value = typedNumber(typed[field]);
    if (inRange(value, NUMBERS[field])) profile[field] = value;
  }
  return profile;
}

export function profileJson(profile) {
  const kept = { kind: PROFILE_KIND, version: 1 };
  for (const [field, type] of Object.entries(FIELDS)) {
    if (typeof profile[field] === type) kept[field] = profile[field];
  }
  return `${JSON.stringify(kept, null, 2)}\n`;
}

// What is wrong with the values of `profile` (its fields of the right
// types): a list of reasons, empty when every field works.
function problemsOf(profile) {
  const problems = [];
  const request = "request" in profile ? parseRequest(profile.request) : null;
  if (request && (request.error || !request.numbered)) {
    problems.push(`its request must be ${request.error ?? "one that holds {n} or {nn}"}`);
  }
  for (const [field, range] of Object.entries(NUMBERS)) {
    if (field in profile && !inRange(profile[field], range)) {
      const { what, min, max } = range;
      problems.push(`its ${field} (${profile[field]}) is no whole number ${what}from ${min} to ${max}`);
    }
  }
  const { from, to } = profile;
  if (inRange(from, NUMBERS.from) && inRange(to, NUMBERS.to) && from > to) {
    problems.push(`its from (${from}) is above its to (${to})`);
  }
  if (request?.numbered && inRange(to, NUMBERS.to) && to > request.max) {
    problems.push(`its to (${to}) is beyond ${request.max}, the highest preset its request can carry`);
  }
  if ("nameExpression" in profile && !isExpression(profile.nameExpression)) {
    problems.push("its nameExpression is no regular expression");
  }
  if ("otherDevice" in profile && !OTHER_DEVICE.includes(profile.otherDevice)) {
    problems.push(`its otherDevice must be "${OTHER_DEVICE.join("\" or \"")}"`);
  }
  return problems;
}

// A profile file's settings: { profile }, or { error } saying why it is
// none, with { values: true } when the file is a profile whose values do not
// work (each field that does not is named).
export function readProfile(text) {
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    return { error: "the file is no JSON" };
  }
  if (!data || data.kind !== PROFILE_KIND) return { error: "the file is no Dumpline device profile" };
  const profile = {};
  for (const [field, type] of Object.entries(FIELDS)) {
    if (field in data && typeof data[field] !== type) return { error: `its ${field} is no ${type}` };
    if (field in data) profile[field] = data[field];
  }
  const problems = problemsOf(profile);
  return problems.length ? { error: problems.join("; "), values: true } : { profile };
}

// The words that say what became of a profile file `fileName`, as
// readProfile read it.
export function profileStatus({ profile, error, values }, fileName) {
  if (profile) return `Profile "${profile.name ?? fileName}" taken: request, range, time-out, pacing and names.`;
  return `The profile was not taken: ${error}${values ? "" : ` (a ${PROFILE_KIND} is expected)`}.`;
}
