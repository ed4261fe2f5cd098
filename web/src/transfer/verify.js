// Receiving a dump from the device, and showing whether it holds the messages
// it should: the MIDI section's Receive and the library's Verify share both,
// so that they end a receive and word a comparison alike. One receive at a
// time, whoever started it: each takes the input's messages for itself.
import { completeText } from "../common/save_links.js";
import { alignMessages, differingSpan, foldRuns, messageLineNumbers } from "../comparison/compare.js";
import { comparisonCell, differencesTable, whereCell } from "../comparison/compare_view.js";
import { counted } from "../common/wording.js";
import { createReceiver } from "./receive.js";

// "receive" when a receive starts or ends; "ports" when the MIDI section has
// shown its ports anew. The sections listen to keep their buttons right.
export const midiEvents = new EventTarget();

let current = null;
export const receiveUnderWay = () => current !== null;

// Takes the input for a task that listens to it by itself (a backup): no
// receive starts until the function returned gives it back. Null when a
// receive has it already.
export function holdInput() {
  if (current !== null) return null;
  const held = {};
  current = held;
  queueMicrotask(() => midiEvents.dispatchEvent(new Event("receive")));
  return () => {
    if (current !== held) return;
    current = null;
    midiEvents.dispatchEvent(new Event("receive"));
  };
}

// Receives from `input` until it has been silent for `silence` ms, counted
// from the last byte, while no message is unfinished; or until `end(reason)`.
// Nothing received waits on until then. `onMessage(stream)` follows each
// piece; `onUnfinished()` tells of a silence in the middle of a message.
// Returns { port, end, done }: `done` gives { stream, reason } at the end.
export function receiveUntilSilent(input, silence, { onMessage, onUnfinished }) {
  const stream = createReceiver();
  let timer = null;
  let finish = null;
  const transfer = { port: input, done: new Promise((resolve) => { finish = resolve; }) };
  transfer.end = (reason) => {
    if (current !== transfer) return;
    clearTimeout(timer);
    input.onmidimessage = null;
    current = null;
    midiEvents.dispatchEvent(new Event("receive"));
    finish({ stream, reason });
  };
  const waitForSilence = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (!stream.inMessage) {
        transfer.end("");
        return;
      }
      onUnfinished();
      waitForSilence();
    }, silence);
  };
  input.onmidimessage = (event) => {
    stream.take(event.data);
    onMessage(stream);
    waitForSilence();
  };
  current = transfer;
  // Told once the caller has shown its own receive: the listeners read the
  // state anew, whatever came between.
  queueMicrotask(() => midiEvents.dispatchEvent(new Event("receive")));
  return transfer;
}

// The message lines of a dump (`dump`) or of a text (`text` with its
// `lineEnd`), as the tool makes them, with the line of the text that each
// stands at: in a text, the line it comes from; in a dump, its line in the
// dump's text (after the generated-by line and an empty one). `numbers` is
// null where a text's lines cannot be told.
export async function messageLines(converter, source) {
  let { dump } = source;
  let numbers = null;
  if (!dump) {
    const text = completeText(source.text);
    const made = await converter.run({ words: ["-s"], text, lineEnd: source.lineEnd, view: "none" });
    dump = made.output ?? new Uint8Array(0);
    const skipped = made.messages.filter((m) => m.text.startsWith("Found invalid character"));
    numbers = messageLineNumbers(text, new Set(skipped.map((m) => m.line)));
  }
  if (dump.length === 0) return { lines: [], numbers: numbers ?? [] };
  const result = await converter.run({ words: ["-t"], input: dump.slice(), view: "output" });
  const lines = result.text.split("\n").slice(2, -1);
  numbers ??= lines.map((_, k) => k + 3);
  return { lines, numbers: numbers.length === lines.length ? numbers : null };
}

// What a verification says of the messages received, `got` (the lines of the
// dump received, at the lines `gotNumbers` of its text), against those it
// should hold, `lines` (of `name`, at its lines `numbers`; either numbers
// null where a text's lines cannot be told): { summary, head, rows }, each
// row with its kind, whether it is `folded` (a long run of lost or extra
// messages in one row), where it stands, and its two cells: { line, span },
// or for a folded run { first, last, more } on its side and { line: null }
// on the other. No rows when the dump holds the messages.
export function verificationOf({ lines, numbers }, { lines: got, numbers: gotNumbers }, name) {
  const differing = alignMessages(lines, got).filter((row) => row.kind !== "same");
  if (differing.length === 0) {
    const summary = `Identical: the dump received holds the ${counted(got.length, "message")} of ${name}.`;
    return { summary, rows: [] };
  }
  const count = (kind) => differing.filter((row) => row.kind === kind).length;
  const told = ["changed", "missing", "extra"].filter((kind) => count(kind)).map((kind) => `${count(kind)} ${kind}`);
  // Said alike by a receive compared with the text, where nothing was sent,
  // and by the library's Verify, which sent only a request.
  const summary = `Different from ${name}: ${told.join(", ")} ` +
    `(${counted(lines.length, "message")} in ${name}, ${got.length} received).`;
  const byLine = numbers !== null && gotNumbers !== null;
  // Where a row stands: the line of the text (received: of the dump's text),
  // or the message's number where the text's lines cannot be told.
  const at = (row) => (row.kind === "extra" ? (byLine ? gotNumbers[row.gotAt - 1] : row.gotAt)
    : (byLine ? numbers[row.wantedAt - 1] : row.wantedAt));
  const word = byLine ? "line" : "message";
  const none = { line: null, span: null };
  const rows = foldRuns(differing).map((row) => {
    const received = row.kind === "extra" ? " received" : "";
    if (row.folded) {
      const first = row.folded[0];
      const last = row.folded[row.folded.length - 1];
      const side = row.kind === "missing" ? "wanted" : "got";
      const run = { first: first[side], last: last[side], more: row.folded.length - 2 };
      return { kind: row.kind, folded: true,
        where: `${word}s ${at(first)}-${at(last)}${received}: ${row.folded.length} ${row.kind}`,
        cells: row.kind === "missing" ? [run, none] : [none, run] };
    }
    const span = row.kind === "changed" ? differingSpan(row.wanted, row.got) : null;
    return { kind: row.kind, folded: false, where: `${word} ${at(row)}${received}: ${row.kind}`,
      cells: [{ line: row.wanted, span }, { line: row.got, span }] };
  });
  return { summary, head: [byLine ? "Line" : "Message", `In ${name}`, "Received"], rows };
}

// A cell of a verification's row: a line, or the ends of a folded run.
function verificationCell(cell) {
  if (!("more" in cell)) return comparisonCell("td", cell.line, cell.span);
  const ends = document.createElement("td");
  ends.append(comparisonCell("span", cell.first, null), `\n... ${cell.more} more ...\n`,
    comparisonCell("span", cell.last, null));
  return ends;
}

// Shows in `view` whether the dump received holds the messages of `wanted`
// ({ dump } or { text, lineEnd }, named `name`), and where not: a row for each
// difference, at the line of the text it stands at, a long run of lost or
// extra messages in one row. `ids` names the summary and the table where the
// page has one such view to point at; `announce` makes the summary a status
// of its own. Returns the summary's text.
export async function showVerification(view, converter, dump, wanted, name, { ids = null, announce = false } = {}) {
  const received = await messageLines(converter, { dump });
  const { summary, head, rows } = verificationOf(await messageLines(converter, wanted), received, name);
  view.replaceChildren();
  const said = document.createElement("p");
  if (ids) said.id = ids.summary;
  said.className = "comparison-summary";
  if (announce) said.setAttribute("role", "status");
  said.textContent = summary;
  view.append(said);
  if (rows.length === 0) return summary;
  view.append(differencesTable(head, rows, (tr, row) => {
    if (row.folded) tr.classList.add("folded");
    tr.append(whereCell(row.where), ...row.cells.map(verificationCell));
  }, ids?.table));
  return summary;
}
