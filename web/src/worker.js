// Runs the console tool, compiled to WebAssembly, off the page's thread, and
// does the page's heavy work on the bytes beside it. A request names the
// tool's command-line words and its input, as bytes or as the editor's text
// with its line end, and what the reply shows: "output", the output as
// text with the messages placed on its lines; "input", the input as text
// (with the line end it uses) with the messages placed on its lines; or
// "none", the messages placed on the lines of the text sent.
import { decode, encode, lineEndOf, lineNumbers } from "./codec.js";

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
  });
}

const INPUT = "/input";
const OUTPUT = "/output";

function fileOf(module, path) {
  const found = module.FS.analyzePath(path);
  return found.exists ? found.object : null;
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
  module.FS.writeFile(INPUT, input);
  const messages = [];
  takeLine = (bytes) => {
    const text = decode(bytes);
    const last = messages[messages.length - 1];
    if (last && CONTINUED.has(text)) {
      last.text += `\n${text}`;
    } else if (!text.startsWith("Dumpline Version ")) {
      messages.push({ text, before: fileOf(module, OUTPUT)?.usedBytes ?? 0,
        position: module._dumpline_warning_position() });
    }
  };
  const status = module.callMain([...words, "-i", INPUT, "-o", OUTPUT]);
  const output = fileOf(module, OUTPUT) ? module.FS.readFile(OUTPUT) : null;
  for (const path of [INPUT, OUTPUT]) if (fileOf(module, path)) module.FS.unlink(path);
  return { status, output, messages };
}

// Sets `line` on each message that is about a place, found by `where` in `bytes`.
function placeMessages(messages, bytes, where, lineEnd) {
  const placed = messages.filter((m) => m.position >= 0);
  const lines = lineNumbers(bytes, placed.map(where), lineEnd);
  placed.forEach((m, k) => { m.line = lines[k]; });
}

// The served page's tool is made ready at once, before the first file comes.
if (served) startTool();

onmessage = async ({ data: request }) => {
  if (request.wasm) {
    startTool(request.wasm);
    return;
  }
  if (tool === null) startTool();
  let { input, lineEnd } = request;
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
  // The input shown as the text goes back as the bytes of that text: saved
  // unedited, it needs no encoding again.
  const back = request.view === "input" ? input : undefined;
  postMessage({ id: request.id, status: result.status, output: result.output, input: back, messages, text, lineEnd },
    [result.output?.buffer, back?.buffer].filter((buffer) => buffer));
};
