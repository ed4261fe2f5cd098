// Runs the console tool, compiled to WebAssembly, off the page's thread: one
// run for each request, with its command-line words and input bytes. The
// output is written to an in-memory file; each message of standard error
// comes with the bytes of output written before it and the offset in the
// input that it is about (-1 where it is about no place).
"use strict";
importScripts("dumpline.js");

let errorLine = [];
let takeLine = () => {};
const tool = createDumpline({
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

const INPUT = "/input";
const OUTPUT = "/output";

function fileOf(module, path) {
  const found = module.FS.analyzePath(path);
  return found.exists ? found.object : null;
}

onmessage = async ({ data: { id, words, input } }) => {
  const module = await tool;
  module.FS.writeFile(INPUT, input);
  const messages = [];
  takeLine = (bytes) => messages.push({
    bytes,
    before: fileOf(module, OUTPUT)?.usedBytes ?? 0,
    position: module._dumpline_warning_position(),
  });
  const status = module.callMain([...words, "-i", INPUT, "-o", OUTPUT]);
  const output = fileOf(module, OUTPUT) ? module.FS.readFile(OUTPUT) : null;
  for (const path of [INPUT, OUTPUT]) if (fileOf(module, path)) module.FS.unlink(path);
  postMessage({ id, status, output, messages }, output ? [output.buffer] : []);
};
