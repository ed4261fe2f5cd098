#!/usr/bin/env node
// Runs the web page in Debian's headless Chromium, served from its build
// folder on 127.0.0.1, and checks it against the console tool's own results
// (the expectations that the end-to-end cases keep). MIDI is played by a
// stand-in MIDIAccess that the test puts into the page; it is named so, and
// no device is pretended.
//   node tests/web/browser_test.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --source . [--screenshot page.png]

import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import puppeteer from "puppeteer-core";

const { values: options } = parseArgs({
  options: {
    site: { type: "string" },
    chromium: { type: "string" },
    source: { type: "string" },
    screenshot: { type: "string" },
  },
});
const source = (...parts) => path.join(options.source, ...parts);
const exampleDump = fs.readFileSync(source("examples", "preset.syx"));
// What `dumpline -i preset.syx` writes, as the end-to-end case pins it.
const exampleText = fs.readFileSync(
  source("tests", "end_to_end", "cases", "example_dump_to_text", "expected", "files", "preset.txt"));

// The messages of a dump, each from its F0 to its F7.
function messagesOf(dump) {
  const messages = [];
  for (let start = dump.indexOf(0xf0); start >= 0; start = dump.indexOf(0xf0, start + 1)) {
    messages.push(dump.subarray(start, dump.indexOf(0xf7, start) + 1));
  }
  return messages;
}

// The example dump with other IDs in every message.
function withIds(dump, device, model) {
  const copy = Buffer.from(dump);
  for (let start = copy.indexOf(0xf0); start >= 0; start = copy.indexOf(0xf0, start + 1)) {
    copy[start + 4] = device;
    copy[start + 5] = model;
  }
  return copy;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
  ".wasm": "application/wasm" };

function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://127.0.0.1").pathname.replace(/^\/$/, "/index.html");
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// A stand-in for the browser's MIDIAccess: one input that plays what the test
// gives it, one output that records what the page sends, with the time.
function installMidiStandIn(mode) {
  if (mode === "missing") {
    delete Navigator.prototype.requestMIDIAccess;
    return;
  }
  const input = { id: "stand-in-in", name: "Stand-in input (test)", onmidimessage: null };
  const output = { id: "stand-in-out", name: "Stand-in output (test)", sent: [],
    send(data) { this.sent.push({ data: Array.from(data), time: performance.now() }); } };
  window.midiStandIn = {
    output,
    async play(messages, gap) {
      for (const message of messages) {
        input.onmidimessage?.({ data: Uint8Array.from(message) });
        await new Promise((resolve) => setTimeout(resolve, gap));
      }
    },
  };
  Navigator.prototype.requestMIDIAccess = async () => {
    if (mode === "refused") throw new DOMException("stand-in refuses", "SecurityError");
    return { inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]) };
  };
}

const server = await serve(path.resolve(options.site));
const address = `http://127.0.0.1:${server.address().port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-chromium-"));
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-downloads-"));
const browser = await puppeteer.launch({
  executablePath: options.chromium,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`],
});

// A fresh page, with the MIDI stand-in in the mode given; any script error or
// refusal by the content security policy fails the test.
async function openPage(midi = "stand-in") {
  const page = await browser.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") page.problems.push(message.text());
  });
  await page.evaluateOnNewDocument(installMidiStandIn, midi);
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.goto(address, { waitUntil: "load" });
  return page;
}

async function statusAfter(page, action) {
  await page.$eval("#status", (status) => { status.textContent = ""; });
  await action();
  await page.waitForFunction(() => document.getElementById("status").textContent !== "");
  return page.$eval("#status", (status) => status.textContent);
}

async function openFile(page, name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-file-")), name);
  fs.writeFileSync(file, bytes);
  return statusAfter(page, async () => (await page.$("#file")).uploadFile(file));
}

// What a click on the save link `id` downloads, or null when none is offered.
async function download(page, id) {
  const offered = await page.$eval(`#${id}`, (link) => !link.hidden && link.hasAttribute("href"));
  if (!offered) return null;
  const name = await page.$eval(`#${id}`, (link) => link.download);
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await page.click(`#${id}`);
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return fs.readFileSync(file);
}

const editorBytes = (page) =>
  page.$eval("#text", (text) => Array.from(text.value, (c) => c.charCodeAt(0)));

async function setEditor(page, text) {
  await page.$eval("#text", (area, value) => {
    area.value = value;
    area.dispatchEvent(new Event("input"));
  }, text);
}

const tests = {
  async "the example dump gives the console tool's text"() {
    const page = await openPage();
    assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    assert.deepEqual(await download(page, "save-text"), exampleText);
    assert.equal(await download(page, "save-dump"), null);
    return page;
  },

  async "an edited text gives the console tool's dump, with the IDs of its first line"() {
    const page = await openPage();
    const device = withIds(exampleDump, 0, 21);
    await openFile(page, "device.syx", device);
    assert.equal(await page.$eval("#device", (input) => input.value), "0");
    assert.equal(await page.$eval("#model", (input) => input.value), "21");
    const text = Buffer.from(await editorBytes(page)).toString("latin1");
    await setEditor(page, text.replace("\nVERSION 3\n", "\nVERSION 4\n"));
    assert.match(await statusAfter(page, () => page.click("#make-dump")), /converted to a dump/);
    // Same length, same blocks: the console tool's dump differs in that payload only.
    const expected = Buffer.from(device.toString("latin1").replace("VERSION 3", "VERSION 4"), "latin1");
    assert.deepEqual(await download(page, "save-dump"), expected);
    return page;
  },

  async "another maker's dump gives the console tool's message and no download"() {
    const page = await openPage();
    const foreign = Buffer.from([0xf0, 0x00, 0x20, 0x33, 0x00, 0x15, 0x20, 0, 0, 0x41, 0xf7]);
    assert.match(await openFile(page, "other.syx", foreign), /was not converted/);
    const messages = await page.$$eval("#messages li", (items) => items.map((i) => i.textContent));
    assert.ok(messages.some((m) => m.endsWith("This is no Behringer SysEx dump. Terminating.")),
      messages.join("\n"));
    assert.equal(await download(page, "save-text"), null);
    assert.equal(await download(page, "save-dump"), null);
    return page;
  },

  async "messages stand beside the lines they refer to"() {
    const page = await openPage();
    const messages = messagesOf(exampleDump);
    const gap = Buffer.concat([...messages.slice(0, 4), ...messages.slice(5)]);
    await openFile(page, "gap.syx", gap);
    const items = await page.$$eval("#messages li", (list) => list.map((i) => i.textContent));
    // Lines 1 and 2 are the generated-by line and an empty one; message 4 was lost.
    assert.ok(items.includes("line 7: Found block 5, expected block 4. File corrupted?"),
      items.join("\n"));
    // From the keyboard: the message's line button selects that line of the text.
    const buttons = await page.$$("#messages button.line");
    await buttons[buttons.length - 1].focus();
    await page.keyboard.press("Enter");
    const selected = await page.$eval("#text", (area) =>
      area.value.slice(area.selectionStart, area.selectionEnd));
    assert.equal(selected, "  VELOCITY CURVE soft");
    return page;
  },

  async "a text's messages stand beside its lines"() {
    const page = await openPage();
    await setEditor(page, "NAME Night Drive\nVERSION 3\n# a comment\nLABEL Caf\u00e9\nEND\n");
    assert.match(await statusAfter(page, () => page.click("#make-dump")), /converted to a dump/);
    const items = await page.$$eval("#messages li", (list) => list.map((i) => i.textContent));
    assert.deepEqual(items, ["line 4: Found invalid character [\u00e9]. Skipping line."]);
    return page;
  },

  async "a dump received by MIDI becomes the text"() {
    const page = await openPage();
    await statusAfter(page, () => page.click("#midi-connect"));
    await page.$eval("#silence", (input) => { input.value = "300"; });
    await page.click("#receive");
    await page.evaluate((messages) => window.midiStandIn.play(
      [[0xf8], ...messages, [0xfe]], 5), messagesOf(exampleDump).map((m) => Array.from(m)));
    await page.waitForFunction(
      () => document.getElementById("status").textContent.includes("dump converted to text"));
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    return page;
  },

  async "sending delivers the dump's messages one by one with the pause between"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    await statusAfter(page, () => page.click("#midi-connect"));
    await page.click("#send");
    const count = messagesOf(exampleDump).length;
    await page.waitForFunction((n) => document.getElementById("status").textContent
      === `Sent ${n} of ${n} messages.`, {}, count);
    const sent = await page.evaluate(() => window.midiStandIn.output.sent);
    assert.deepEqual(sent.map((s) => Buffer.from(s.data)), messagesOf(exampleDump));
    for (let k = 1; k < sent.length; k++) {
      assert.ok(sent[k].time - sent[k - 1].time >= 19, `pause before message ${k}`);
    }
    return page;
  },

  async "without Web MIDI, or when it is refused, the page says so and files still work"() {
    for (const mode of ["missing", "refused"]) {
      const page = await openPage(mode);
      const status = await statusAfter(page, () => page.click("#midi-connect"));
      assert.match(status, mode === "missing" ? /offers no Web MIDI/ : /was refused/);
      assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
      await page.close();
    }
    return null;
  },

  async "every control has a label"() {
    const page = await openPage();
    const unlabelled = await page.$$eval("input, select, textarea", (controls) => controls
      .filter((c) => !(c.labels && c.labels.length) && !c.getAttribute("aria-label"))
      .map((c) => c.id));
    assert.deepEqual(unlabelled, []);
    return page;
  },
};

let failed = 0;
let passed = 0;
try {
  for (const [name, test] of Object.entries(tests)) {
    try {
      const page = await test();
      if (page) {
        assert.deepEqual(page.problems, [], "errors in the page");
        if (name === "messages stand beside the lines they refer to" && options.screenshot) {
          await page.setViewport({ width: 1100, height: 900 });
          await page.screenshot({ path: options.screenshot, fullPage: true });
        }
        await page.close();
      }
      console.log(`ok ${name}`);
      passed++;
    } catch (error) {
      console.log(`FAIL ${name}\n  ${String(error.stack || error).split("\n").join("\n  ")}`);
      failed++;
    }
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
