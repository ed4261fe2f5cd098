// A request that names a preset: one SysEx message in hex whose data may hold
// the preset number as `{n}` (one data byte, 0 to 127) or `{nn}` (two data
// bytes, high 7 bits first, 0 to 16383); and the name a preset is given.
import { idsNamedBy } from "./answers.js";

const PLACES = { "{n}": { bytes: 1, max: 127 }, "{nn}": { bytes: 2, max: 16383 } };

// The request typed, read: { bytes(n), max, numbered, ids } where bytes(n)
// gives the message for preset n, max is the highest number it can carry,
// numbered tells whether it holds a placeholder at all and ids are the
// { device, model } that a request of this maker names (null if it names
// none); or { error } saying what is wrong.
export function parseRequest(typed) {
  const words = typed.split(/[\s,]/).filter(Boolean);
  const error = { error: "one SysEx message in hex: F0, data bytes below 80 or {n} or {nn}, F7" };
  const items = [];
  for (const word of words) {
    const place = PLACES[word.toLowerCase()];
    if (place) items.push(place);
    // parseInt in base 16 takes a leading 0x.
    else if (/^(0x)?[0-9a-f]{1,2}$/i.test(word)) items.push(parseInt(word, 16));
    else return error;
  }
  // A placeholder is no number, so no byte of 80 or more either.
  if (items[0] !== 0xf0 || items.at(-1) !== 0xf7 || items.slice(1, -1).some((b) => b >= 0x80)) return error;
  const places = items.filter((item) => typeof item !== "number");
  const max = places.length ? Math.min(...places.map((p) => p.max)) : Infinity;
  const bytes = (n) => {
    if (!Number.isInteger(n) || n < 0 || n > max) throw new RangeError(`preset ${n} is beyond this request's 0 to ${max}`);
    const out = [];
    for (const item of items) {
      if (item === PLACES["{n}"]) out.push(n);
      else if (item === PLACES["{nn}"]) out.push(n >> 7, n & 0x7f);
      else out.push(item);
    }
    return Uint8Array.from(out);
  };
  return { bytes, max, numbered: places.length > 0, ids: idsNamedBy(items) };
}

// The numbers from `from` to `to` as typed: { numbers } or { error }.
export function parseRange(from, to, max) {
  const whole = (text) => (/^\s*\d+\s*$/.test(text) ? Number(text) : null);
  const first = whole(from);
  const last = whole(to);
  const limit = Number.isFinite(max) ? max : 16383;
  if (first === null || last === null || first > last || last > limit) {
    return { error: `From and To: whole numbers from 0 to ${limit}, From not above To` };
  }
  return { numbers: Array.from({ length: last - first + 1 }, (_, k) => first + k) };
}

// The regular expression `text`, or null when it is none.
export function expressionOf(text) {
  try {
    return new RegExp(text);
  } catch {
    return null;
  }
}

// The name of preset `n` by `pattern`, where `{n}` stands for the number and
// `{name}` for what the expression `expression` (a regular expression, or
// empty) finds in the first line of `text` that it matches: its first group
// if it has one, else the whole match (an empty expression finds nothing);
// nothing when no line matches.
export function presetName(pattern, n, text, expression) {
  let found = "";
  const regex = expressionOf(expression);
  for (const line of regex ? text.split("\n") : []) {
    const match = regex.exec(line);
    if (match) {
      found = (match[1] ?? match[0]).trim();
      break;
    }
  }
  const name = pattern.replaceAll("{n}", String(n)).replaceAll("{name}", found).trim();
  return name || `Preset ${n}`;
}
