// What a backup says, and the name and tags each answer is kept under. Pure.
import { presetName } from "./placeholders.js";
import { counted } from "../common/wording.js";

export const OTHER_DEVICE_TAG = "other device";

const ids = ({ device, model }) => `device ${device}, model ${model}`;

// The entry that the answer of preset n (`text` its text, `other` the
// { device, model } it answered as when that is another device's, as
// backUp hands it over) is kept as: { name, tags }, by the settings'
// namePattern and nameExpression. Another device's answer is set apart:
// its IDs in its name, and a tag that a search finds.
export function backupEntry(n, text, { other = null } = {}, { namePattern, nameExpression }) {
  const name = presetName(namePattern, n, text, nameExpression);
  return other ? { name: `${name} (${ids(other)})`, tags: [OTHER_DEVICE_TAG] } : { name, tags: [] };
}

// The summary of a backup of `total` presets whose result backUp gave;
// `already` lists the answers that the library held already ({ n, name }),
// `failed` those it could not add ({ n, reason }), `refused` those the
// browser refused to keep (numbers), `refusal` the words of that refusal.
export function backupSummary(result, { total, already = [], failed = [], refused = [], refusal = "" }) {
  const notAdded = new Set([...failed.map((f) => f.n), ...refused]);
  const kept = result.answered.filter((n) => !notAdded.has(n)).length;
  const parts = [`${result.stopped ? "Stopped: backed up" : "Backed up"} ${kept} of ${counted(total, "preset")}.`];
  if (result.missing.length) parts.push(`No answer from ${result.missing.join(", ")}: Retry asks them again.`);
  if (result.unclear.length) {
    parts.push(`Several different dumps came for ${result.unclear.join(", ")}, none kept: Retry asks them again.`);
  }
  const asked = result.answered.length + result.missing.length + result.unclear.length + result.otherDevice.length;
  if (result.stopped && asked < total) parts.push(`${total - asked} not asked.`);
  if (result.late.length) {
    parts.push(`Bytes came after the answer or its time-out for ${result.late.join(", ")} and were left out.`);
  }
  if (result.lateKept.length) {
    parts.push(`Answered after the time-out, kept all the same: ${result.lateKept.join(", ")}.`);
  }
  if (result.twice.length) parts.push(`Answered twice, kept once: ${result.twice.join(", ")}.`);
  if (result.otherDevice.length) {
    const { expected } = result;
    const whose = expected.from === "request" ? "which the request names" : "which the first answer gave";
    const list = result.otherDevice.map((other) => `${other.n} as ${ids(other)}`).join("; ");
    const fate = result.otherDevice[0].kept ? `Kept apart, tagged "${OTHER_DEVICE_TAG}".` : "Left out.";
    parts.push(`Answered as another device (not ${ids(expected)}, ${whose}): ${list}. ${fate}`);
  }
  if (already.length) {
    parts.push(`Already in the library, kept once: ${already.map(({ n, name }) => `${n} (as "${name}")`).join(", ")}.`);
  }
  if (failed.length) parts.push(`Not added: ${failed.map(({ n, reason }) => `${n} (${reason})`).join(", ")}.`);
  if (refused.length) parts.push(`${counted(refused.length, "preset")} answered but not kept (${refused.join(", ")}): ${refusal}.`);
  return parts.join(" ");
}
