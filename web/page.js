// The page around the converter. Every conversion is a run of the console
// tool itself, compiled to WebAssembly and run in a worker (worker.js), so
// that the page never waits for it. This script moves bytes between the
// page, the tool and the MIDI ports, and shows them: the bytes are the truth,
// the editor shows them as text.
"use strict";

const $ = (id) => document.getElementById(id);

// ---- Runs of the tool, in the worker ----

const worker = new Worker("worker.js");
const pending = new Map();
let lastRun = 0;
worker.onmessage = ({ data }) => {
  pending.get(data.id)(data);
  pending.delete(data.id);
};

// One run of the tool with the command-line words `words` on `input`: its
// exit status, its output (null when it wrote none) and its messages.
function run(words, input) {
  return new Promise((resolve) => {
    const id = ++lastRun;
    pending.set(id, resolve);
    worker.postMessage({ id, words, input });
  });
}

// ---- Bytes as text ----

// A byte that a text area cannot hold as it is (CR, NUL, a byte of 0x80 or
// more that is no UTF-8) is shown as a character of Unicode's private use
// area, U+F700 plus the byte, and becomes that byte again when saved. A text
// that holds such characters itself shows their bytes so, and keeps them.
const MARK = 0xf700;
const isMark = (code) => code >= MARK && code <= MARK + 0xff;

// The length of the UTF-8 sequence at `at`, or 0 when it is no valid one.
function utf8Length(bytes, at) {
  const b = bytes[at];
  const next = (k) => at + k < bytes.length && (bytes[at + k] & 0xc0) === 0x80;
  if (b >= 0xc2 && b <= 0xdf) return next(1) ? 2 : 0;
  if (b >= 0xe0 && b <= 0xef) {
    if (!next(1) || !next(2)) return 0;
    const second = bytes[at + 1];
    if ((b === 0xe0 && second < 0xa0) || (b === 0xed && second > 0x9f)) return 0;
    return 3;
  }
  if (b >= 0xf0 && b <= 0xf4) {
    if (!next(1) || !next(2) || !next(3)) return 0;
    const second = bytes[at + 1];
    if ((b === 0xf0 && second < 0x90) || (b === 0xf4 && second > 0x8f)) return 0;
    return 4;
  }
  return 0;
}

function codePoint(bytes, at, length) {
  if (length === 2) return ((bytes[at] & 0x1f) << 6) | (bytes[at + 1] & 0x3f);
  if (length === 3) {
    return ((bytes[at] & 0x0f) << 12) | ((bytes[at + 1] & 0x3f) << 6) | (bytes[at + 2] & 0x3f);
  }
  return ((bytes[at] & 0x07) << 18) | ((bytes[at + 1] & 0x3f) << 12) |
    ((bytes[at + 2] & 0x3f) << 6) | (bytes[at + 3] & 0x3f);
}

// The line end of a text file: the one kind it uses throughout, which the
// editor shows as its own line end; with none or several kinds, LF (and a CR
// is then shown as a mark).
function lineEndOf(bytes) {
  let lf = 0;
  let crlf = 0;
  let cr = 0;
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 13) {
      if (bytes[i + 1] === 10) {
        crlf++;
        i++;
      } else {
        cr++;
      }
    } else if (bytes[i] === 10) {
      lf++;
    }
  }
  if (crlf > 0 && lf === 0 && cr === 0) return "\r\n";
  if (cr > 0 && lf === 0 && crlf === 0) return "\r";
  return "\n";
}

// `bytes` as the editor's text, with `lineEnd` shown as a line break.
function decode(bytes, lineEnd = "\n") {
  const parts = [];
  let codes = [];
  const put = (code) => {
    codes.push(code);
    if (codes.length === 8192) {
      parts.push(String.fromCharCode.apply(null, codes));
      codes = [];
    }
  };
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    if (b === 13 && lineEnd === "\r\n" && bytes[i + 1] === 10) {
      put(10);
      i += 2;
    } else if (b === 13) {
      put(lineEnd === "\r" ? 10 : MARK + 13);
      i++;
    } else if (b === 0) {
      put(MARK);
      i++;
    } else if (b < 0x80) {
      put(b);
      i++;
    } else {
      const length = utf8Length(bytes, i);
      const code = length ? codePoint(bytes, i, length) : -1;
      if (code < 0 || isMark(code)) {
        put(MARK + b);
        i++;
      } else {
        if (code > 0xffff) {
          put(0xd800 + ((code - 0x10000) >> 10));
          put(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
          put(code);
        }
        i += length;
      }
    }
  }
  parts.push(String.fromCharCode.apply(null, codes));
  return parts.join("");
}

// The editor's text as bytes: UTF-8, marks as their bytes, line breaks as `lineEnd`.
function encode(text, lineEnd = "\n") {
  const end = Array.from(lineEnd, (c) => c.charCodeAt(0));
  const bytes = new Uint8Array(text.length * 3 + 1);
  let size = 0;
  for (let i = 0; i < text.length; i++) {
    let code = text.charCodeAt(i);
    if (code === 10) {
      for (const b of end) bytes[size++] = b;
    } else if (code < 0x80) {
      bytes[size++] = code;
    } else if (isMark(code)) {
      bytes[size++] = code - MARK;
    } else if (code < 0x800) {
      bytes[size++] = 0xc0 | (code >> 6);
      bytes[size++] = 0x80 | (code & 0x3f);
    } else {
      const low = text.charCodeAt(i + 1);
      if (code >= 0xd800 && code <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        i++;
        bytes[size++] = 0xf0 | (code >> 18);
        bytes[size++] = 0x80 | ((code >> 12) & 0x3f);
      } else {
        if (code >= 0xd800 && code <= 0xdfff) code = 0xfffd;  // half a pair
        bytes[size++] = 0xe0 | (code >> 12);
      }
      bytes[size++] = 0x80 | ((code >> 6) & 0x3f);
      bytes[size++] = 0x80 | (code & 0x3f);
    }
  }
  return bytes.slice(0, size);
}

// ---- What is shown ----

// The document in the editor: the line end its bytes use, its name, and
// whether it is the incomplete result of a failed run.
const doc = { lineEnd: "\n", name: "preset", incomplete: false };

function say(where, text) {
  $(`${where}-status`).textContent = text;
}

// The one message that the tool prints over several lines.
const CONTINUED = new Set([
  "this could be a truncated input file, for SysEx files this is a sign for a",
  "corrupt file transmission, for a text file, this could just be a missing",
  "missing newline at the last line",
]);

// The messages of a run but its banner, a message of several lines as one.
function messagesOf(result) {
  const messages = [];
  for (const message of result.messages) {
    const text = decode(message.bytes);
    if (text.startsWith("Dumpline Version ")) continue;
    const last = messages[messages.length - 1];
    if (last && CONTINUED.has(text)) last.text += `\n${text}`;
    else messages.push({ ...message, text });
  }
  return messages;
}

// The line of `bytes` (counted in the editor's lines) that holds `offset`.
function lineAt(bytes, offset, lineEnd) {
  const end = lineEnd === "\r" ? 13 : 10;
  let line = 1;
  for (let i = 0; i < offset && i < bytes.length; i++) if (bytes[i] === end) line++;
  return line;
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

// Offers `bytes` for download as `name` through the link `id`; nothing for
// null or no bytes. An incomplete result says so in the link and the name.
function offer(id, bytes, name, incomplete = false) {
  const link = $(id);
  if (link.href) URL.revokeObjectURL(link.href);
  link.hidden = !bytes || bytes.length === 0;
  if (link.hidden) {
    link.removeAttribute("href");
    return;
  }
  const file = incomplete ? name.replace(/(\.\w+)$/, "-incomplete$1") : name;
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = file;
  link.textContent = incomplete ? `Save ${file} (incomplete: the rest is missing)` : `Save ${file}`;
}

function showText(text, incomplete) {
  $("text").value = text;
  doc.incomplete = incomplete;
  $("incomplete").hidden = !incomplete;
  offerText();
}

function offerText() {
  offer("save-text", encode($("text").value, doc.lineEnd), `${doc.name}.txt`, doc.incomplete);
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
  say(where, `Converting ${name} ...`);
  const result = await run([...DIRECTION_WORDS[direction], ...ids], bytes);
  if (ticket !== shown) return;
  const failed = result.status !== 0;
  const messages = messagesOf(result);
  const output = result.output ?? new Uint8Array(0);
  if (toText) {
    // A warning stands before the line of the text that its cause would have given.
    for (const m of messages) if (m.position >= 0) m.line = lineAt(output, m.before, "\n");
    doc.lineEnd = "\n";
    showText(decode(output), failed && output.length > 0);
    takeIds($("text").value);
    offer("save-dump", null);
  } else {
    doc.lineEnd = lineEndOf(bytes);
    for (const m of messages) if (m.position >= 0) m.line = lineAt(bytes, m.position, doc.lineEnd);
    showText(decode(bytes, doc.lineEnd), false);
    offer("save-dump", output, `${doc.name}.syx`, failed);
  }
  showMessages(messages);
  if (bytes.length === 0) {
    say(where, `${name} is empty: nothing to convert.`);
  } else if (failed) {
    say(where, output.length > 0
      ? `${name} was converted only in part: see the messages.`
      : `${name} was not converted: see the messages.`);
  } else {
    say(where, toText ? `${name}: dump converted to text.` : `${name}: text converted to a dump.`);
  }
}

// The text in the editor as a dump with the IDs of the fields: the dump, or
// null; `skipped` counts the lines left out.
async function makeDump() {
  const ids = idWords();
  if (ids === null) {
    say("text", "The text was not converted: the IDs are no numbers from 0 to 255.");
    return null;
  }
  let text = $("text").value;
  if (text === "") {
    say("text", "The text is empty: nothing to convert.");
    offer("save-dump", null);
    return null;
  }
  // Typed text: its last line counts without an Enter after it.
  if (text !== "" && !text.endsWith("\n")) text += "\n";
  const bytes = encode(text, doc.lineEnd);
  const ticket = ++shown;
  const result = await run(["-s", ...ids], bytes);
  if (ticket !== shown) return null;
  const messages = messagesOf(result);
  for (const m of messages) if (m.position >= 0) m.line = lineAt(bytes, m.position, doc.lineEnd);
  showMessages(messages);
  const failed = result.status !== 0;
  offer("save-dump", result.output, `${doc.name}.syx`, failed);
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
  offer("save-dump", null);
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
let receiving = null;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fillPorts(select, ports) {
  select.replaceChildren();
  for (const port of ports.values()) {
    const option = document.createElement("option");
    option.value = port.id;
    option.textContent = port.name || port.id;
    select.append(option);
  }
  select.disabled = select.options.length === 0;
}

$("midi-connect").addEventListener("click", async () => {
  if (!navigator.requestMIDIAccess) {
    say("midi", "This browser offers no Web MIDI: use the console tool with your MIDI tool, or another browser. Files still work here.");
    return;
  }
  try {
    midi = await navigator.requestMIDIAccess({ sysex: true });
  } catch (error) {
    say("midi", `MIDI with SysEx was refused (${error.message || error}). Files still work here.`);
    return;
  }
  fillPorts($("midi-input"), midi.inputs);
  fillPorts($("midi-output"), midi.outputs);
  $("receive").disabled = $("midi-input").disabled;
  $("send").disabled = $("midi-output").disabled;
  say("midi", `MIDI ready: ${midi.inputs.size} inputs, ${midi.outputs.size} outputs.`);
});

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

// Receives until the input has been silent for the time set, counted from
// the last byte, while no message is unfinished; or until Stop.
$("receive").addEventListener("click", () => {
  const input = midi.inputs.get($("midi-input").value);
  const stream = receiver();
  let timer = null;
  const finish = async (stopped) => {
    clearTimeout(timer);
    input.onmidimessage = null;
    receiving = null;
    $("stop").disabled = true;
    $("receive").disabled = false;
    if (stream.bytes.length === 0) {
      say("midi", "Nothing received.");
      return;
    }
    const dump = Uint8Array.from(stream.bytes);
    const unfinished = stream.inMessage ? " The last message is unfinished: the dump was cut off." : "";
    const order = blocksInOrder(dump) ? "block numbers without a gap"
      : "block numbers with a gap: messages were lost";
    await open(dump, "received.syx", "midi");
    say("midi", `Received ${stream.messages} messages, ${order}.${unfinished}` +
      (stopped ? " Stopped." : ""));
  };
  const waitForSilence = () => {
    clearTimeout(timer);
    timer = setTimeout(() => (stream.inMessage ? waitForSilence() : finish(false)),
      Number($("silence").value) || 2000);
  };
  input.onmidimessage = (event) => {
    stream.take(event.data);
    say("midi", `Receiving: ${stream.messages} messages.`);
    waitForSilence();
  };
  receiving = () => finish(true);
  $("receive").disabled = true;
  $("stop").disabled = false;
  say("midi", "Waiting for the dump: start it on the device.");
});
$("stop").addEventListener("click", () => receiving && receiving());

// Sends the text as a dump, one message at a time with the pause set between them.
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
  const starts = [];
  dump.forEach((byte, i) => byte === 0xf0 && starts.push(i));
  $("send").disabled = true;
  for (let k = 0; k < starts.length; k++) {
    if (k > 0) await sleep(Number($("pause").value));
    output.send(dump.subarray(starts[k], starts[k + 1] ?? dump.length));
    say("midi", `Sent ${k + 1} of ${starts.length} messages.`);
  }
  $("send").disabled = false;
});
