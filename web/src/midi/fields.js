// The MIDI section's fields as typed, checked: the number fields (whole
// numbers within a range that works) and the request (one SysEx message in
// hex). Pure: each check gives { value, error }, `error` the words beside
// the field, "" when the value works.

export const NUMBER_FIELDS = {
  silence: { min: 100, max: 60000, what: "ms" },
  pause: { min: 0, max: 10000, what: "ms" },
  "slow-pause": { min: 0, max: 60000, what: "ms" },
  "slow-bytes": { min: 1, max: 1000000, what: "bytes" },
};

// The number field `id` as typed: its value, or null with the reason.
export function checkNumber(id, typed) {
  const { min, max, what } = NUMBER_FIELDS[id];
  const text = typed.trim();
  const ok = /^\d+$/.test(text) && Number(text) >= min && Number(text) <= max;
  if (ok) return { value: Number(text), error: "" };
  return { value: null, error: `a whole number of ${what} from ${min} to ${max}` };
}

// The request as typed: its bytes as one SysEx message, null for none (an
// empty field), or undefined with the reason when it is no such message.
export function checkRequest(typed) {
  const text = typed.trim();
  if (text === "") return { value: null, error: "" };
  // (parseInt takes a 0x before hex digits.)
  const bytes = text.split(/[\s,]+/).map((w) => (/^(0x)?[0-9a-f]{1,2}$/i.test(w) ? parseInt(w, 16) : -1));
  // One byte alone is never both F0 and F7.
  if (bytes.includes(-1) || bytes[0] !== 0xf0 || bytes[bytes.length - 1] !== 0xf7 ||
      bytes.slice(1, -1).some((b) => b >= 0x80)) {
    return { value: undefined, error: "one SysEx message in hex: F0, data bytes below 80, F7" };
  }
  return { value: Uint8Array.from(bytes), error: "" };
}

// The check of the field `id`.
export const checkField = (id, typed) => (id === "request" ? checkRequest(typed) : checkNumber(id, typed));
