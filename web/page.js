// The page around the converter. Every conversion is a run of the console
// tool itself, compiled to WebAssembly and run in a worker (worker.js), so
// that the page never waits for it. This script moves bytes between the
// page, the tool and the MIDI ports, and shows them: the bytes are the truth,
// the editor shows them as text.
"use strict";

const $ = (id) => document.getElementById(id);

// ---- Runs of the tool, in the worker ----

// The single-file form of the page holds the worker's script and the
// WebAssembly itself; the served page loads them as files, which a browser
// does not allow for a page opened from disk.
const singleFile = document.getElementById("worker-source") !== null;
const FROM_DISK = "This page was opened from disk, where the browser does not let it start its converter. " +
  "Open dumpline-offline.html instead (the page in one file, which works from disk), " +
  "or open the page from a web server.";

// The bytes of a data block of the single file: gzip in base64.
async function unpack(id) {
  const packed = Uint8Array.from(atob($(id).textContent.trim()), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function startWorker() {
  if (!singleFile) return new Worker("worker.js");
  const source = await unpack("worker-source");
  const wasm = await unpack("wasm-source");
  const started = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  started.postMessage({ wasm }, [wasm.buffer]);
  return started;
}

const pending = new Map();
let lastRun = 0;
let worker = null;

// Says that the converter cannot run here, and why.
function workerFailed(reason) {
  worker = null;
  $("from-disk").hidden = false;
  $("from-disk").textContent = location.protocol === "file:" && !singleFile ? FROM_DISK
    : `The converter could not be started here (${reason}).`;
  for (const [id, resolve] of pending) resolve(noConverter());
  pending.clear();
}

const noConverter = () => ({ status: -1, output: null, lineEnd: "\n", text: "",
  messages: [{ text: $("from-disk").textContent }] });

const workerReady = startWorker().then((started) => {
  worker = started;
  worker.onmessage = ({ data }) => {
    pending.get(data.id)?.(data);
    pending.delete(data.id);
  };
  worker.onerror = (event) => workerFailed(event.message || "its script did not load");
}, (error) => workerFailed(error.message));

// One run of the tool in the worker (see worker.js for `request`): its exit
// status, its output (null when it wrote none), its messages, and the text
// to show. Without a worker, a failed run that says why.
async function run(request) {
  await workerReady;
  if (!worker) return noConverter();
  return new Promise((resolve) => {
    const id = ++lastRun;
    pending.set(id, resolve);
    // The input's bytes go to the worker, not a copy of them.
    worker.postMessage({ ...request, id }, request.input ? [request.input.buffer] : []);
  });
}

// Once opened from a web server, the page keeps its files for use without a
// network; a new version takes effect at the next load.
if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
  navigator.serviceWorker.register("sw.js").then((registration) => {
    registration.addEventListener("updatefound", () => {
      const fresh = registration.installing;
      const update = navigator.serviceWorker.controller !== null;
      fresh.addEventListener("statechange", () => {
        if (fresh.state !== "activated") return;
        $("app-status").textContent = update
          ? "A new version of this page is ready: it takes effect when you reload the page."
          : "This page now opens and converts without internet too.";
      });
    });
  }, () => {});
}

// ---- What is shown ----

// The document in the editor: the line end its bytes use, its name, and
// whether it is the incomplete result of a failed run.
const doc = { lineEnd: "\n", name: "preset", incomplete: false };

function say(where, text) {
  $(`${where}-status`).textContent = text;
}

// Lists `messages`, each with a button that selects its line when it has one.
function showMessages(messages) {
  const list = $("messages");
  list.replaceChildren();
  for (const message of messages) {
    const item = document.createElement("li");
    if (message.line) {
      const go = document.createElement("button");
      go.type = "button";
      go.className = "line";
      go.dataset.line = message.line;
      go.textContent = `line ${message.line}`;
      go.title = `Select line ${message.line} of the text`;
      item.append(go, ": ");
    }
    item.append(message.text);
    list.append(item);
  }
}

// Offers for download as `name` through the link `id` the bytes that
// `bytes` gives when the link is followed; nothing when `size` is 0. An
// incomplete result says so in the link and the name.
function offer(id, bytes, name, size, incomplete = false) {
  const link = $(id);
  if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
  // A link with an address, so that it looks and works like one, also from
  // the keyboard; the address of its bytes is set when it is followed.
  link.href = "#";
  link.hidden = !size;
  link.bytes = bytes;
  if (link.hidden) return;
  const file = incomplete ? name.replace(/(\.\w+)$/, "-incomplete$1") : name;
  link.download = file;
  link.textContent = incomplete ? `Save ${file} (incomplete: the rest is missing)` : `Save ${file}`;
}

// The bytes of a save link are made when it is followed: a large text is not
// encoded again after every pause in typing.
for (const id of ["save-text", "save-dump"]) {
  $(id).addEventListener("click", () => {
    const link = $(id);
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([link.bytes()], { type: "application/octet-stream" }));
  });
}

function offerDump(dump, incomplete) {
  offer("save-dump", () => dump, `${doc.name}.syx`, dump ? dump.length : 0, incomplete);
}

function showText(text, incomplete) {
  $("text").value = text;
  doc.incomplete = incomplete;
  $("incomplete").hidden = !incomplete;
  offerText();
}

function offerText() {
  offer("save-text", () => encode($("text").value, doc.lineEnd), `${doc.name}.txt`,
    $("text").value.length, doc.incomplete);
}

// ---- The device ID and model ID ----

// The value of an ID field, or null (with the reason beside the field) when
// it is no whole number from 0 to 255.
function idOf(field) {
  const value = $(field).value.trim();
  const ok = /^\d{1,3}$/.test(value) && Number(value) <= 255;
  $(`${field}-error`).textContent = ok ? "" : "a whole number from 0 to 255";
  return ok ? value : null;
}

function idWords() {
  const device = idOf("device");
  const model = idOf("model");
  return device === null || model === null ? null : ["-d", device, "-m", model];
}

// Fills the ID fields from a generated-by line at the start of `text`.
function takeIds(text) {
  const first = text.slice(0, 100).split("\n")[0].replace(/[\r\uf70d]$/, "");
  const ids = /^\uFEFF?# Generated by Dumpline\. Input was DeviceID (\d+), ModelID (\d+)$/
    .exec(first);
  if (ids) {
    $("device").value = ids[1];
    $("model").value = ids[2];
    idWords();
  }
}

// ---- Converting ----

const DIRECTION_WORDS = { auto: [], "to-text": ["-t"], "to-dump": ["-s"] };
// Only the newest request's result is shown.
let shown = 0;

// Converts opened or received bytes in the chosen direction, as the console tool would.
async function open(bytes, name, where = "file") {
  doc.name = name.replace(/\.(syx|txt)$/i, "") || "preset";
  const direction = $("direction").value;
  const toText = direction === "to-text" || (direction === "auto" && bytes[0] === 0xf0);
  if (!toText) takeIds(decode(bytes.subarray(0, 100)));
  // The IDs matter only for a dump made from text.
  const ids = toText ? [] : idWords();
  if (ids === null) {
    say(where, `${name} was not converted: the IDs are no numbers from 0 to 255.`);
    return;
  }
  const ticket = ++shown;
  const empty = bytes.length === 0;
  say(where, `Converting ${name} ...`);
  const result = await run({ words: [...DIRECTION_WORDS[direction], ...ids], input: bytes,
    view: toText ? "output" : "input" });
  if (ticket !== shown) return;
  const failed = result.status !== 0;
  const output = result.output ?? new Uint8Array(0);
  doc.lineEnd = result.lineEnd ?? "\n";
  if (toText) {
    showText(result.text, failed && output.length > 0);
    takeIds(result.text);
    offerDump(null);
  } else {
    showText(result.text, false);
    offerDump(output, failed);
  }
  showMessages(result.messages);
  if (empty) {
    say(where, `${name} is empty: nothing to convert.`);
  } else if (failed) {
    say(where, output.length > 0
      ? `${name} was converted only in part: see the messages.`
      : `${name} was not converted: see the messages.`);
  } else {
    say(where, toText ? `${name}: dump converted to text.` : `${name}: text converted to a dump.`);
  }
}

// A text whose last line has no line end, with one: the page's own text,
// typed or compared, is no file cut short.
const completeText = (text) => (text === "" || text.endsWith("\n") ? text : `${text}\n`);

// The text in the editor as a dump with the IDs of the fields: the dump, or
// null; `skipped` counts the lines left out.
async function makeDump() {
  const ids = idWords();
  if (ids === null) {
    say("text", "The text was not converted: the IDs are no numbers from 0 to 255.");
    return null;
  }
  const text = completeText($("text").value);
  if (text === "") {
    say("text", "The text is empty: nothing to convert.");
    offerDump(null);
    return null;
  }
  const ticket = ++shown;
  const result = await run({ words: ["-s", ...ids], text, lineEnd: doc.lineEnd, view: "none" });
  if (ticket !== shown) return null;
  const { messages } = result;
  showMessages(messages);
  const failed = result.status !== 0;
  offerDump(result.output, failed);
  if (failed || !result.output) {
    say("text", "The text was not converted: see the messages.");
    return null;
  }
  const skipped = messages.filter((m) => m.text.startsWith("Found invalid character")).length;
  say("text", skipped ? `Text converted to a dump, without ${skipped} skipped lines.`
    : "Text converted to a dump.");
  return { dump: result.output, skipped };
}

async function openFile(file) {
  if (file) await open(new Uint8Array(await file.arrayBuffer()), file.name);
}

$("file").addEventListener("change", async () => {
  await openFile($("file").files[0]);
  $("file").value = "";  // the same file chosen again is read again
});
$("drop").addEventListener("dragover", (event) => event.preventDefault());
$("drop").addEventListener("drop", (event) => {
  event.preventDefault();
  openFile(event.dataTransfer.files[0]);
});

// Typing: the text is offered for saving and converted again once the
// typing pauses, so that a large text stays quick to edit.
let typingPause = null;

// Takes the edits made since the last pause, at once.
function takeEdits() {
  if (typingPause === null) return;
  clearTimeout(typingPause);
  typingPause = null;
  doc.incomplete = false;
  $("incomplete").hidden = true;
  offerText();
}

$("text").addEventListener("input", () => {
  clearTimeout(typingPause);
  offerDump(null);
  typingPause = setTimeout(() => {
    takeEdits();
    makeDump();
  }, 500);
});
for (const field of ["device", "model"]) $(field).addEventListener("input", idWords);
$("make-dump").addEventListener("click", () => {
  takeEdits();
  return makeDump();
});
// A message's line button selects that line of the text.
$("messages").addEventListener("click", (event) => {
  const line = Number(event.target.dataset.line);
  if (!line) return;
  const text = $("text").value;
  let start = 0;
  for (let n = 1; n < line && start >= 0; n++) start = text.indexOf("\n", start) + 1 || -1;
  if (start < 0) return;
  const end = text.indexOf("\n", start);
  $("text").focus();
  $("text").setSelectionRange(start, end < 0 ? text.length : end);
});

// ---- MIDI, where the browser offers it with SysEx ----

let midi = null;
// The transfer under way: { port, end(reason) }, or null.
let receiving = null;
let sending = null;
// The dump last received, for a comparison with a file.
let received = null;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Lists `ports`, keeping the one chosen while it is there.
function fillPorts(select, ports) {
  const chosen = select.value;
  select.replaceChildren();
  for (const port of ports.values()) {
    if (port.state === "disconnected") continue;
    const option = document.createElement("option");
    option.value = port.id;
    option.textContent = port.name || port.id;
    select.append(option);
  }
  if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
  select.disabled = select.options.length === 0;
}

function showPorts() {
  fillPorts($("midi-input"), midi.inputs);
  fillPorts($("midi-output"), midi.outputs);
  const idle = !receiving && !sending;
  for (const id of ["receive", "receive-compare"]) $(id).disabled = !idle || $("midi-input").disabled;
  $("send").disabled = !idle || $("midi-output").disabled;
}

// A port plugged in or out shows at once; one in use that goes ends its transfer.
function portChanged(event) {
  showPorts();
  const gone = event.port && event.port.state === "disconnected";
  for (const transfer of [receiving, sending]) {
    if (transfer && gone && transfer.port.id === event.port.id) {
      transfer.end(`${event.port.name || event.port.id} was unplugged.`);
    }
  }
}

$("midi-connect").addEventListener("click", async () => {
  if (!navigator.requestMIDIAccess) {
    say("midi", "This browser offers no Web MIDI: use the console tool with your MIDI tool, or another browser. Files still work here.");
    return;
  }
  try {
    midi = await navigator.requestMIDIAccess({ sysex: true });
  } catch (error) {
    const fromDisk = location.protocol === "file:"
      ? " Browsers may refuse MIDI to a page opened from disk: for MIDI, open the page from its web address." : "";
    say("midi", `MIDI with SysEx was refused (${error.message || error}). Files still work here.${fromDisk}`);
    return;
  }
  midi.onstatechange = portChanged;
  showPorts();
  say("midi", `MIDI ready: ${midi.inputs.size} inputs, ${midi.outputs.size} outputs.`);
});

// ---- Receiving ----

// What a receive gathers: the bytes of SysEx messages as a stream, whatever
// pieces they arrive in. Realtime bytes (F8 to FF: clock, active sensing)
// are dropped wherever they stand; other bytes outside a message belong to
// other MIDI messages and are dropped too.
function receiver() {
  const bytes = [];
  const state = { bytes, inMessage: false, messages: 0 };
  state.take = (data) => {
    for (const b of data) {
      if (b >= 0xf8) continue;
      if (b === 0xf0) {
        state.inMessage = true;
      } else if (!state.inMessage) {
        continue;
      }
      bytes.push(b);
      if (b === 0xf7) {
        state.inMessage = false;
        state.messages++;
      }
    }
  };
  return state;
}

// Whether the block numbers of the dump's messages run from 0 without a gap.
function blocksInOrder(dump) {
  let expected = 0;
  for (let start = dump.indexOf(0xf0); start >= 0; start = dump.indexOf(0xf0, start + 1)) {
    if (start + 8 >= dump.length) return false;
    if (((dump[start + 7] << 7) | dump[start + 8]) !== expected) return false;
    expected = (expected + 1) & 0x3fff;
  }
  return true;
}

const REQUEST_KEY = "dumpline.request";

// The request typed, as one SysEx message: its bytes, null for none, or
// undefined (with the reason beside the field) when it is none.
function requestBytes() {
  const typed = $("request").value.trim();
  $("request-error").textContent = "";
  if (typed === "") return null;
  const words = typed.split(/[\s,]+/);
  const bytes = words.map((w) => (/^(0x)?[0-9a-f]{1,2}$/i.test(w) ? parseInt(w.replace(/^0x/i, ""), 16) : -1));
  const body = bytes.slice(1, -1);
  if (bytes.includes(-1) || bytes.length < 2 || bytes[0] !== 0xf0 || bytes[bytes.length - 1] !== 0xf7 ||
      body.some((b) => b >= 0x80)) {
    $("request-error").textContent = "one SysEx message in hex: F0, data bytes below 80, F7";
    return undefined;
  }
  return Uint8Array.from(bytes);
}
$("request").value = localStorage.getItem(REQUEST_KEY) ?? "";

// Receives until the input has been silent for the time set, counted from
// the last byte, while no message is unfinished; or until Stop. The request,
// if any, is sent first. `then` takes the dump received.
function receive(then) {
  const request = requestBytes();
  if (request === undefined) {
    say("midi", "Nothing received: the request is no SysEx message.");
    return;
  }
  localStorage.setItem(REQUEST_KEY, $("request").value.trim());
  const input = midi.inputs.get($("midi-input").value);
  const stream = receiver();
  let timer = null;
  const end = async (reason) => {
    clearTimeout(timer);
    input.onmidimessage = null;
    receiving = null;
    $("stop").disabled = true;
    showPorts();
    if (stream.bytes.length === 0) {
      say("midi", `Nothing received.${reason ? ` ${reason}` : ""}`);
      return;
    }
    const dump = Uint8Array.from(stream.bytes);
    received = dump.slice();
    $("compare-file").disabled = false;
    const unfinished = stream.inMessage ? " The last message is unfinished: the dump was cut off." : "";
    const order = blocksInOrder(dump) ? "block numbers without a gap"
      : "block numbers with a gap: messages were lost";
    await then(dump);
    say("midi", `Received ${stream.messages} messages, ${order}.${unfinished}${reason ? ` ${reason}` : ""}`);
  };
  const waitForSilence = () => {
    clearTimeout(timer);
    timer = setTimeout(() => (stream.inMessage ? waitForSilence() : end("")),
      Number($("silence").value) || 2000);
  };
  input.onmidimessage = (event) => {
    stream.take(event.data);
    say("midi", `Receiving: ${stream.messages} messages.`);
    waitForSilence();
  };
  receiving = { port: input, end };
  showPorts();
  $("stop").disabled = false;
  if (request) {
    const output = midi.outputs.get($("midi-output").value);
    if (!output) {
      end("The request was not sent: choose a port to send to.");
      return;
    }
    output.send(request);
  }
  say("midi", request ? "Request sent; waiting for the dump." : "Waiting for the dump: start it on the device.");
}

$("receive").addEventListener("click", () => receive((dump) => open(dump, "received.syx", "midi")));
$("receive-compare").addEventListener("click", () => {
  takeEdits();
  const reference = { text: $("text").value, lineEnd: doc.lineEnd };
  receive((dump) => compare(dump, reference, "the text"));
});
$("stop").addEventListener("click", () => receiving && receiving.end("Stopped."));
$("compare-file").addEventListener("change", async () => {
  const file = $("compare-file").files[0];
  $("compare-file").value = "";
  if (!file || !received) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const lineEnd = lineEndOf(bytes);
  await compare(received, bytes[0] === 0xf0 ? { dump: bytes } : { text: decode(bytes, lineEnd), lineEnd }, file.name);
});

// ---- Comparing what the device holds with what it was sent ----

// The message lines of a dump (`dump`) or of a text (`text` with its
// `lineEnd`), as the tool makes them.
async function messageLines(source) {
  let { dump } = source;
  if (!dump) {
    const made = await run({ words: ["-s"], text: completeText(source.text), lineEnd: source.lineEnd, view: "none" });
    dump = made.output ?? new Uint8Array(0);
  }
  if (dump.length === 0) return [];
  const result = await run({ words: ["-t"], input: dump.slice(), view: "output" });
  return result.text.split("\n").slice(2, -1);
}

// Shows whether the dump received holds the messages of `reference`, and where not.
async function compare(dump, reference, name) {
  const got = await messageLines({ dump: dump.slice() });
  const wanted = await messageLines(reference);
  const view = $("comparison");
  view.replaceChildren();
  const summary = document.createElement("p");
  summary.id = "comparison-summary";
  view.append(summary);
  const differing = [];
  for (let k = 0; k < Math.max(got.length, wanted.length); k++) {
    if (got[k] !== wanted[k]) differing.push(k);
  }
  if (differing.length === 0) {
    summary.textContent = `Identical: the dump received holds the ${got.length} messages of ${name}.`;
    return;
  }
  summary.textContent = `Different: ${differing.length} of ${Math.max(got.length, wanted.length)} messages differ from ${name}.`;
  const table = document.createElement("table");
  table.id = "differences";
  const row = (cells, tag) => {
    const tr = document.createElement("tr");
    for (const cell of cells) {
      const td = document.createElement(tag);
      td.textContent = cell;
      tr.append(td);
    }
    return tr;
  };
  table.append(row(["Message", `In ${name}`, "Received"], "th"));
  for (const k of differing) table.append(row([String(k + 1), wanted[k] ?? "(none)", got[k] ?? "(none)"], "td"));
  view.append(table);
}

// ---- Sending, paced as the wire carries it ----

// A MIDI cable carries 31250 bits a second, ten bits a byte: 0.32 ms a byte.
const WIRE_MS_PER_BYTE = 0.32;

// When each message is to leave: right after the previous one has passed the
// wire, plus the pause set; in slow mode, a further pause once every so many
// bytes. The times are relative to the start of the send.
function schedule(messages, pause, slow) {
  const times = [];
  let at = 0;
  let sinceSlowPause = 0;
  messages.forEach((message, k) => {
    if (k > 0) {
      at += messages[k - 1].length * WIRE_MS_PER_BYTE + pause;
      sinceSlowPause += messages[k - 1].length;
      if (slow && sinceSlowPause >= slow.bytes) {
        at += slow.pause;
        sinceSlowPause = 0;
      }
    }
    times.push(at);
  });
  return times;
}

$("send").addEventListener("click", async () => {
  takeEdits();
  const made = await makeDump();
  if (made === null) {
    say("midi", "Nothing sent: the text was not converted (see the messages).");
    return;
  }
  if (made.skipped && !window.confirm(`${made.skipped} lines of the text were skipped ` +
      "(see the messages) and are not in the dump. Send it without them?")) {
    say("midi", "Nothing sent.");
    return;
  }
  const { dump } = made;
  const output = midi.outputs.get($("midi-output").value);
  const messages = [];
  for (let start = dump.indexOf(0xf0); start >= 0;) {
    const next = dump.indexOf(0xf0, start + 1);
    messages.push(dump.subarray(start, next < 0 ? dump.length : next));
    start = next;
  }
  const slow = $("slow").checked
    ? { pause: Number($("slow-pause").value) || 0, bytes: Number($("slow-bytes").value) || 1 } : null;
  const times = schedule(messages, Number($("pause").value) || 0, slow);
  const total = times[times.length - 1] + messages[messages.length - 1].length * WIRE_MS_PER_BYTE;
  let stopped = null;
  sending = { port: output, end: (reason) => { stopped = reason; } };
  showPorts();
  $("stop-send").disabled = false;
  const progress = $("send-progress");
  progress.hidden = false;
  progress.max = messages.length;
  const start = performance.now() + 5;
  for (let k = 0; k < messages.length && stopped === null; k++) {
    // Each message is handed over with its time, shortly before it is due,
    // so that Stop holds back all that follow.
    const due = start + times[k];
    await sleep(Math.max(0, due - performance.now() - 20));
    if (stopped !== null) break;
    output.send(messages[k], due);
    progress.value = k + 1;
    const left = Math.max(0, (start + total - performance.now()) / 1000);
    say("midi", `Sent ${k + 1} of ${messages.length} messages, about ${left.toFixed(1)} s left.`);
  }
  if (stopped !== null && output.clear) output.clear();
  sending = null;
  $("stop-send").disabled = true;
  progress.hidden = true;
  showPorts();
  if (stopped !== null) say("midi", `Sending stopped after ${progress.value} of ${messages.length} messages. ${stopped}`);
  else say("midi", `Sent ${messages.length} of ${messages.length} messages.`);
});
$("stop-send").addEventListener("click", () => sending && sending.end("Stopped."));
