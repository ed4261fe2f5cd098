// Receiving a dump from the device, and showing whether it holds the messages
// it should: the MIDI section's Receive and the library's Verify share both,
// so that they end a receive and word a comparison alike. One receive at a
// time, whoever started it: each takes the input's messages for itself.
import { completeText } from "../common/save_links.js";
import { alignMessages, differingSpan, foldRuns, messageLineNumbers } from "../comparison/compare.js";
import { comparisonCell } from "../comparison/compare_view.js";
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
async function messageLines(converter, source) {
  let { dump } = source;
  let numbers = null;
  if (!dump) {
    const text = completeText(source.text);
    const made = await converter.run({ words: ["-s"], text, lineEnd: source.lineEnd, view: "none" });
    dump = made.output ?? new Uint8Array(0);
    const skipped = made.messages.filter((m) => m.line && m.text.startsWith("Found invalid character"));
    numbers = messageLineNumbers(text, new Set(skipped.map((m) => m.line)));
  }
  if (dump.length === 0) return { lines: [], numbers: numbers ?? [] };
  const result = await converter.run({ words: ["-t"], input: dump.slice(), view: "output" });
  const lines = result.text.split("\n").slice(2, -1);
  numbers ??= lines.map((_, k) => k + 3);
  return { lines, numbers: numbers.length === lines.length ? numbers : null };
}

// Shows in `view` whether the dump received holds the messages of `wanted`
// ({ dump } or { text, lineEnd }, named `name`), and where not: a row for each
// difference, at the line of the text it stands at, a long run of lost or
// extra messages in one row. `ids` names the summary and the table where the
// page has one such view to point at; `announce` makes the summary a status
// of its own. Returns the summary's text.
export async function showVerification(view, converter, dump, wanted, name, { ids = null, announce = false } = {}) {
  const { lines: got, numbers: gotNumbers } = await messageLines(converter, { dump: dump.slice() });
  const { lines, numbers } = await messageLines(converter, wanted);
  view.replaceChildren();
  const summary = document.createElement("p");
  if (ids) summary.id = ids.summary;
  summary.className = "comparison-summary";
  if (announce) summary.setAttribute("role", "status");
  view.append(summary);
  const rows = alignMessages(lines, got).filter((row) => row.kind !== "same");
  if (rows.length === 0) {
    summary.textContent = `Identical: the dump received holds the ${got.length} messages of ${name}.`;
    return summary.textContent;
  }
  const count = (kind) => rows.filter((row) => row.kind === kind).length;
  const told = [["changed", "changed"], ["missing", "missing"], ["extra", "extra"]]
    .filter(([kind]) => count(kind)).map(([kind, word]) => `${count(kind)} ${word}`);
  summary.textContent = `Different from ${name}: ${told.join(", ")} (of ${lines.length} messages sent, ${got.length} received).`;
  const byLine = numbers !== null && gotNumbers !== null;
  // Where a row stands: the line of the text (received: of the dump's text),
  // or the message's number where the text's lines cannot be told.
  const at = (row) => (row.kind === "extra" ? (byLine ? gotNumbers[row.gotAt - 1] : row.gotAt)
    : (byLine ? numbers[row.wantedAt - 1] : row.wantedAt));
  const word = byLine ? "line" : "message";
  const table = document.createElement("table");
  if (ids) table.id = ids.table;
  table.className = "differences";
  const head = document.createElement("tr");
  for (const title of [byLine ? "Line" : "Message", `In ${name}`, "Received"]) {
    const th = document.createElement("th");
    th.textContent = title;
    head.append(th);
  }
  table.append(head);
  for (const row of foldRuns(rows)) {
    const tr = document.createElement("tr");
    tr.className = row.kind;
    const where = document.createElement("td");
    const received = row.kind === "extra" ? " received" : "";
    if (row.folded) {
      const first = row.folded[0];
      const last = row.folded[row.folded.length - 1];
      tr.classList.add("folded");
      where.textContent = `${word}s ${at(first)}-${at(last)}${received}: ${row.folded.length} ${row.kind}`;
      const side = row.kind === "missing" ? "wanted" : "got";
      const ends = document.createElement("td");
      ends.append(comparisonCell("span", first[side], null), `\n... ${row.folded.length - 2} more ...\n`,
        comparisonCell("span", last[side], null));
      const none = comparisonCell("td", null, null);
      tr.append(where, ...(row.kind === "missing" ? [ends, none] : [none, ends]));
    } else {
      where.textContent = `${word} ${at(row)}${received}: ${row.kind}`;
      const span = row.kind === "changed" ? differingSpan(row.wanted, row.got) : null;
      tr.append(where, comparisonCell("td", row.wanted, span), comparisonCell("td", row.got, span));
    }
    table.append(tr);
  }
  const scroller = document.createElement("div");
  scroller.className = "scroller";
  scroller.append(table);
  view.append(scroller);
  return summary.textContent;
}
