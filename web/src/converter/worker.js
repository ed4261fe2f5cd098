// Runs the console tool, compiled to WebAssembly, off the page's thread, and
// does the page's heavy work on the bytes beside it. A request names the
// tool's command-line words and its input, as bytes (or a Blob) or as the editor's text
// with its line end, and what the reply shows: "output", the output as
// text with the messages placed on its lines; "input", the input as text
// (with the line end it uses) with the messages placed on its lines; or
// "none", the messages placed on the lines of the text sent. With `textAs`
// "bytes", the text shown comes as `textBytes`, its UTF-8, instead of `text`.
// A Blob that cannot be read gives only `unreadable`, the reason. (The
// library's ZIP files are made and read by a worker of its own,
// library/zip_worker.js.)
import { joined } from "../common/bytes.js";
import { decode, encode, lineEndOf, lineNumbers } from "../common/codec.js";

// The tool's script, made by Emscripten: loaded beside this one, or put in
// front of it by the single-file form of the page, which also hands over the
// WebAssembly as bytes in its first message.
const served = typeof self.createDumpline === "undefined";
if (served) importScripts("dumpline.js");

let errorLine = [];
let takeLine = () => {};
let tool = null;

function startTool(wasmBinary) {
  tool = self.createDumpline({
    ...(wasmBinary ? { wasmBinary } : {}),
    preRun: [(module) => module.FS.init(() => null, () => {}, (byte) => {
      if (byte === 10) {
        takeLine(Uint8Array.from(errorLine));
        errorLine = [];
      } else {
        errorLine.push(byte & 0xff);
      }
    })],
    print: () => {},
    printErr: () => {},
  }).then(warmUp);
}

const INPUT = "/input";
const utf8 = new TextEncoder();
const OUTPUT = "/output";

function fileOf(module, path) {
  const found = module.FS.analyzePath(path);
  return found.exists ? found.object : null;
}

// The tool writes its output to a device of the worker's own, which keeps the
// pieces and joins them once at the end: a file in memory would be copied
// whole each time it grew by an eighth, most of a large run's time.
const written = { opened: false, pieces: [], size: 0 };
let outputDevice = null;

function makeOutput(module) {
  const { FS } = module;
  if (outputDevice === null) {
    outputDevice = FS.makedev(64, 0);
    FS.registerDevice(outputDevice, {
      open() { written.opened = true; },
      write(stream, buffer, offset, length) {
        written.pieces.push(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
        written.size += length;
        return length;
      },
    });
  }
  if (!fileOf(module, OUTPUT)) FS.mkdev(OUTPUT, outputDevice);
  Object.assign(written, { opened: false, pieces: [], size: 0 });
}

// What the tool wrote to its output, or null when it opened none.
function takeOutput(module) {
  const output = written.opened && fileOf(module, OUTPUT) ? joined(written.pieces) : null;
  written.pieces = [];
  return output;
}

// One run of the tool with `words` on `input`: its status and its output.
function callTool(module, words, input) {
  module.FS.writeFile(INPUT, input);
  makeOutput(module);
  const status = module.callMain([...words, "-i", INPUT, "-o", OUTPUT]);
  module.FS.unlink(INPUT);
  return { status, output: takeOutput(module) };
}

// The one message that the tool prints over several lines.
const CONTINUED = new Set([
  "this could be a truncated input file, for SysEx files this is a sign for a",
  "corrupt file transmission, for a text file, this could just be a missing",
  "missing newline at the last line",
]);

// One run of the tool: its status, its output (null when it wrote none), and
// its messages but the banner, each with the bytes of output written before
// it and the input offset it is about (-1 for none), a message of several
// lines as one.
async function runTool(words, input) {
  const module = await tool;
  const messages = [];
  takeLine = (bytes) => {
    const text = decode(bytes);
    const last = messages[messages.length - 1];
    if (last && CONTINUED.has(text)) {
      last.text += `\n${text}`;
    } else if (!text.startsWith("Dumpline Version ")) {
      messages.push({ text, before: written.size, position: module._dumpline_warning_position() });
    }
  };
  return { ...callTool(module, words, input), messages };
}

// Sets `line` on each message that is about a place, found by `where` in `bytes`.
function placeMessages(messages, bytes, where, lineEnd) {
  const placed = messages.filter((m) => m.position >= 0);
  const lines = lineNumbers(bytes, placed.map(where), lineEnd);
  placed.forEach((m, k) => { m.line = lines[k]; });
}

// Runs the tool once each way on a small text with a few lines it skips, and
// gives it back: the browser compiles code that has run often at full speed,
// so the user's first file no longer pays for the first runs.
function warmUp(module) {
  const lines = [];
  for (let n = 0; n < 8000; n++) lines.push(`  KNOB ${n % 128} VALUE ${n}${n % 50 ? "" : " caf\u00e9"}\n`);
  const { output } = callTool(module, ["-s"], new TextEncoder().encode(lines.join("")));
  callTool(module, ["-t"], output);
  return module;
}

// The served page's tool is made ready at once, before the first file comes.
if (served) startTool();

onmessage = async ({ data: request }) => {
  if (request.wasm) {
    startTool(request.wasm);
    return;
  }
  if (tool === null) startTool();
  try {
    await convert(request);
  } catch (error) {
    // Every request is answered: the page waits for its reply.
    postMessage({ id: request.id, status: -1, output: null, lineEnd: "\n",
      messages: [{ text: `The converter failed on this input (${error.message || error}).` }] });
  }
};

// Runs the tool as `request` asks and replies.
async function convert(request) {
  let { input, lineEnd } = request;
  // A Blob (a file chosen) is read here, off the page's thread; one that
  // cannot be read any more is said so.
  if (input instanceof Blob) {
    try {
      input = new Uint8Array(await input.arrayBuffer());
    } catch (error) {
      postMessage({ id: request.id, unreadable: error.message || error.name });
      return;
    }
  }
  if (input === undefined) input = encode(request.text, lineEnd);
  if (request.view === "input") lineEnd = lineEndOf(input);
  const result = await runTool(request.words, input);
  const output = result.output ?? new Uint8Array(0);
  let text;
  if (request.view === "output") {
    // A warning stands before the line that its cause would have given.
    placeMessages(result.messages, output, (m) => m.before, "\n");
    text = decode(output);
  } else {
    placeMessages(result.messages, input, (m) => m.position, lineEnd);
    if (request.view === "input") text = decode(input, lineEnd);
  }
  const messages = result.messages.map(({ text: said, line }) => ({ text: said, line }));
  // Asked for as bytes, the text goes as its UTF-8, handed over, not copied:
  // the page builds its document of them a slice at a time, where a string
  // of 50 MB held it while it arrived.
  const textBytes = request.textAs === "bytes" && text !== undefined ? utf8.encode(text) : undefined;
  if (textBytes) text = undefined;
  // The input shown as the text goes back as the bytes of that text: saved
  // unedited, it needs no encoding again.
  const back = request.view === "input" ? input : undefined;
  postMessage({ id: request.id, status: result.status, output: result.output, input: back, messages, text, textBytes,
    lineEnd }, [result.output?.buffer, back?.buffer, textBytes?.buffer].filter((buffer) => buffer));
}
