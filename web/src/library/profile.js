// The settings of a backup, checked field by field whether typed on the page
// or read from a device profile (a small JSON file that owners of one device
// share), and that profile written. Pure.
import { expressionOf, parseRange, parseRequest } from "./placeholders.js";

const FIELDS = { name: "string", request: "string", from: "number", to: "number", timeout: "number",
  silence: "number", pause: "number", namePattern: "string", nameExpression: "string", otherDevice: "string" };
export const PROFILE_KIND = "dumpline device profile";

// The ranges that the page's fields take (the silence and the pause are the
// MIDI section's, as its fields take them): [least, most, the field's name].
const NUMBERS = { timeout: [1, 600000, "the time-out (no answer after)"],
  silence: [100, 60000, "the silence of the MIDI section"], pause: [0, 10000, "the pause of the MIDI section"] };
const OTHER_DEVICE = ["apart", "out"];

const typedNumber = (text) => (/^\d+$/.test(text.trim()) ? Number(text) : null);

// What does not work in `values`, the settings of a backup (those there are
// are checked; From and To as numbers or as typed): the reasons, in the
// order of the fields.
function problemsOf({ request: typed, from, to, ...values }) {
  const problems = [];
  const request = typed === undefined ? null : parseRequest(typed);
  if (request && (request.error || !request.numbered)) {
    problems.push(`the request of the MIDI section must be ${request.error ?? "one that holds {n} or {nn}"}`);
  }
  // One of From and To alone is checked as a range of one.
  if (from !== undefined || to !== undefined) {
    const { error } = parseRange(String(from ?? to), String(to ?? from), request?.max);
    if (error) problems.push(error);
  }
  for (const [field, [least, most, name]] of Object.entries(NUMBERS)) {
    const value = values[field];
    if (field in values && !(Number.isInteger(value) && value >= least && value <= most)) {
      problems.push(`${name} must be a whole number of ms from ${least} to ${most}`);
    }
  }
  if ("nameExpression" in values && expressionOf(values.nameExpression) === null) {
    problems.push("the expression for {name} is no regular expression");
  }
  if ("otherDevice" in values && !OTHER_DEVICE.includes(values.otherDevice)) {
    problems.push("an answer from another device must be kept apart or left out");
  }
  return problems;
}

// The backup's settings as typed: `typed` holds the fields' texts { request,
// from, to, timeout, silence, pause, namePattern, nameExpression,
// otherDevice }; `numbers`, when given (a retry), stands for From and To.
// Gives { request (parseRequest's), numbers, settings: { timeout, silence,
// pause, otherDevice, namePattern, nameExpression } }, or { error } naming
// the first field that does not work and what it takes.
export function readSettings({ from, to, ...typed }, numbers = null) {
  const settings = { ...typed, timeout: typedNumber(typed.timeout), silence: typedNumber(typed.silence),
    pause: typedNumber(typed.pause) };
  const [error] = problemsOf(numbers ? settings : { ...settings, from, to });
  if (error) return { error };
  const { request: text, ...rest } = settings;
  const request = parseRequest(text);
  return { request, numbers: numbers ?? parseRange(from, to, request.max).numbers, settings: rest };
}

// The profile of the fields as typed (`typed` as readSettings takes it) and
// `name`: the numbers that work as numbers, those that do not left out.
export function profileOfFields(typed, name) {
  const profile = { name, request: typed.request.trim(), namePattern: typed.namePattern,
    nameExpression: typed.nameExpression, otherDevice: typed.otherDevice };
  for (const field of ["from", "to", ...Object.keys(NUMBERS)]) {
    const value = typedNumber(typed[field]);
    if (problemsOf({ [field]: value }).length === 0) profile[field] = value;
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
