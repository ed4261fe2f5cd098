#!/usr/bin/env node
// Runs the web page in Debian's headless Chromium, served from its build
// folder on 127.0.0.1, and checks it against the console tool's own results
// (the expectations that the end-to-end cases keep). MIDI is played by a
// stand-in MIDIAccess that the test puts into the page; it is named so, and
// no device is pretended.
//   node tests/web/browser_test.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --source . [--screenshot page.png] [--only "words of the test's name" ...]

import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";
import { messagesOf, serve } from "./harness.mjs";

const { values: options } = parseArgs({
  options: {
    site: { type: "string" },
    chromium: { type: "string" },
    // With --firefox, the tests that matter in a second engine run in Firefox ESR instead.
    firefox: { type: "string" },
    source: { type: "string" },
    screenshot: { type: "string" },
    "verify-screenshot": { type: "string" },
    // Only the tests whose names hold one of these.
    only: { type: "string", multiple: true },
  },
});
const source = (...parts) => path.join(options.source, ...parts);
// The page's own codec: bytes as the editor shows them.
const { decode } = await import(pathToFileURL(source("web", "src", "common", "codec.js")));
const exampleDump = fs.readFileSync(source("examples", "preset.syx"));
// What `dumpline -i preset.syx` writes, as the end-to-end case pins it.
const exampleText = fs.readFileSync(
  source("tests", "end_to_end", "cases", "example_dump_to_text", "expected", "files", "preset.txt"));

// The example dump with other IDs in every message.
function withIds(dump, device, model) {
  const copy = Buffer.from(dump);
  for (let start = copy.indexOf(0xf0); start >= 0; start = copy.indexOf(0xf0, start + 1)) {
    copy[start + 4] = device;
    copy[start + 5] = model;
  }
  return copy;
}

function stop(server) {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(resolve));
}

// A stand-in for the browser's MIDIAccess: one input that plays what the test
// gives it, one output that records what the page sends, with the time of
// the call and the time it asked for, and ports that the test plugs in and out.
function installMidiStandIn(mode) {
  if (mode === "missing") {
    delete Navigator.prototype.requestMIDIAccess;
    return;
  }
  const makeInput = (id, name) => ({ id, name, type: "input", state: "connected", onmidimessage: null });
  const makeOutput = (id, name) => ({ id, name, type: "output", state: "connected", sent: [], cleared: 0,
    send(data, timestamp) { this.sent.push({ data: Array.from(data), time: performance.now(), timestamp }); },
    clear() { this.cleared++; } });
  const input = makeInput("stand-in-in", "Stand-in input (test)");
  const output = makeOutput("stand-in-out", "Stand-in output (test)");
  const access = { inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]),
    onstatechange: null };
  window.midiStandIn = {
    output,
    async play(messages, gap) {
      for (const message of messages) {
        input.onmidimessage?.({ data: Uint8Array.from(message) });
        await new Promise((resolve) => setTimeout(resolve, gap));
      }
    },
    plug(type, id, name) {
      const port = type === "input" ? makeInput(id, name) : makeOutput(id, name);
      access[`${type}s`].set(id, port);
      access.onstatechange?.({ port });
    },
    unplug(type, id) {
      const port = access[`${type}s`].get(id);
      port.state = "disconnected";
      access[`${type}s`].delete(id);
      access.onstatechange?.({ port });
    },
  };
  Navigator.prototype.requestMIDIAccess = async () => {
    if (mode === "refused") throw new DOMException("stand-in refuses", "SecurityError");
    return access;
  };
}

const server = await serve(path.resolve(options.site));
const address = `http://127.0.0.1:${server.address().port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-chromium-"));
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-downloads-"));
// The files a test gives the page, each in a folder of its own inside this one.
const given = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-given-"));
const newFolder = () => fs.mkdtempSync(path.join(given, "file-"));
const firefox = options.firefox !== undefined;
const browser = firefox
  ? await puppeteer.launch({
    browser: "firefox", executablePath: options.firefox, headless: true,
    extraPrefsFirefox: {
      // Firefox's own test MIDI ports, allowed without a prompt or an add-on.
      "dom.webmidi.enabled": true, "midi.testing": true, "midi.prompt.testing": true,
      "media.navigator.permission.disabled": true, "dom.webmidi.gated": false,
      // Saves go to the folder of the test, without asking.
      "browser.download.folderList": 2, "browser.download.dir": downloads,
      "browser.download.useDownloadDir": true, "browser.download.always_ask_before_handling_new_types": false,
      "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
    },
  })
  : await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${profile}`],
  });

// A fresh page at `at` (the served page unless given), with the MIDI
// stand-in in the mode given; any script error or refusal by the content
// security policy fails the test.
async function openPage(midi = "stand-in", at = address) {
  const page = await browser.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") page.problems.push(message.text());
  });
  // A question that no test answers itself is answered yes, and noted.
  page.dialogs = [];
  page.on("dialog", (dialog) => {
    page.dialogs.push(dialog.message());
    if (page.listenerCount("dialog") === 1) dialog.accept();
  });
  if (midi !== "real") await page.evaluateOnNewDocument(installMidiStandIn, midi);
  if (!firefox) {
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  }
  await page.goto(at, { waitUntil: "load" });
  return page;
}

const appStatus = (page, start) => page.waitForFunction((text) =>
  document.getElementById("app-status").textContent.startsWith(text), { timeout: 30_000 }, start)
  .then(() => page.$eval("#app-status", (p) => p.textContent));

// The status line of the section `where` (file, text or midi) once `action`
// has changed it and the page is done.
async function statusAfter(page, action, where = "file") {
  const id = `#${where}-status`;
  await page.$eval(id, (status) => { status.textContent = ""; });
  await action();
  await page.waitForFunction((selector) => {
    const text = document.querySelector(selector).textContent;
    return text !== "" && !text.startsWith("Converting");
  }, {}, id);
  return page.$eval(id, (status) => status.textContent);
}

// Connects the stand-in, sends the document's dump and waits until all
// `count` messages have left: what the device got, as { data, timestamp }.
async function sendAll(page, count) {
  await statusAfter(page, () => page.click("#midi-connect"), "midi");
  await page.click("#send");
  await page.waitForFunction((n) => document.getElementById("midi-status").textContent
    === `Sent ${n} of ${n} messages.`, {}, count);
  return page.evaluate(() => window.midiStandIn.output.sent);
}

async function openFile(page, name, bytes) {
  const file = path.join(newFolder(), name);
  fs.writeFileSync(file, bytes);
  return statusAfter(page, async () => (await page.$("#file")).uploadFile(file));
}

// What a click on the save link `id` downloads, or null when none is offered.
async function download(page, id) {
  const offered = await page.$eval(`#${id}`, (link) => !link.hidden);
  if (!offered) return null;
  const name = await page.$eval(`#${id}`, (link) => link.download);
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await page.click(`#${id}`);
  // Done when the file is there, no partial download beside it, and its size
  // has stopped changing.
  const partial = () => fs.readdirSync(downloads).some((n) => n.startsWith(name) && n !== name);
  let size = -1;
  for (let i = 0; i < 200; i++) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    if (!fs.existsSync(file) || partial()) continue;
    const now = fs.statSync(file).size;
    if (now === size) break;
    size = now;
  }
  return fs.readFileSync(file);
}

// The editor's text, as its element offers it to scripts.
const editorText = (page) => page.$eval("#text", (element) => element.editor.text());
const editorBytes = async (page) => Array.from(await editorText(page), (c) => c.charCodeAt(0));

// Puts `text` in the editor as a paste over all of it would.
async function setEditor(page, text) {
  await page.$eval("#text", (element, value) => {
    const { view } = element.editor;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value }, userEvent: "input.paste" });
  }, text);
}

// The text selected in the editor.
const selectedText = (page) => page.$eval("#text", (element) => {
  const { state } = element.editor.view;
  return state.sliceDoc(state.selection.main.from, state.selection.main.to);
});

// The messages listed beside the text.
const messageItems = (page) => page.$$eval("#messages li", (list) => list.map((i) => i.textContent));

// Opens `bytes` as the file `name` with the direction and IDs given first.
async function openWith(page, name, bytes, { direction = "auto", device, model } = {}) {
  await page.select("#direction", direction);
  if (device !== undefined) await page.$eval("#device", (input, v) => { input.value = v; }, device);
  if (model !== undefined) await page.$eval("#model", (input, v) => { input.value = v; }, model);
  return openFile(page, name, bytes);
}

// A message of the example's form with `payload`, IDs 0 and 21.
function dumpMessage(block, payload) {
  return Buffer.concat([Buffer.from([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, block >> 7, block & 0x7f]),
    Buffer.from(payload), Buffer.from([0xf7])]);
}
const GENERATED = "# Generated by Dumpline. Input was DeviceID 0, ModelID 21\n\n";
const INCOMPLETE_NOTICE = [
  "For some reason, the input file couldn't be handled completely, a reason for",
  "this could be a truncated input file, for SysEx files this is a sign for a",
  "corrupt file transmission, for a text file, this could just be a missing",
  "missing newline at the last line"].join("\n");

// Plays `events` (arrays of bytes) into the stand-in input `gap` ms apart.
const play = (page, events, gap) => page.evaluate((e, g) => window.midiStandIn.play(e, g),
  events.map((e) => Array.from(e)), gap);

async function startReceiving(page, silence) {
  await statusAfter(page, () => page.click("#midi-connect"), "midi");
  await page.$eval("#silence", (input, value) => { input.value = value; }, String(silence));
  await page.click("#receive");
}

const receivedStatus = (page) => page.waitForFunction(
  () => document.getElementById("midi-status").textContent.startsWith("Received"))
  .then(() => page.$eval("#midi-status", (status) => status.textContent));

// The end-to-end cases that convert an input file, as the page can: the
// input, the direction and IDs, and what the console wrote and said. A small
// file on standard input converts as it does named, so those cases count too.
// Standard input says nothing when it is empty, where a named file says so.
const stdinAsNamed = (size) => size > 0 && size <= 65536;

function consoleCases() {
  const folder = source("tests", "end_to_end", "cases");
  const cases = [];
  for (const name of fs.readdirSync(folder).sort()) {
    const dir = path.join(folder, name);
    const described = JSON.parse(fs.readFileSync(path.join(dir, "case.json")));
    const args = described.args;
    const option = (flag) => { const i = args.indexOf(flag); return i >= 0 ? args[i + 1] : undefined; };
    const input = option("-i") ?? described.stdin;
    const output = option("-o");
    const special = ["generate", "file_size_limit", "failing_close_of", "stdout",
      "stdout_appends_to", "stdout_to", "merge_stderr", "read_fault", "modes"].some((key) => key in described) ||
      (described.stdin && (option("-i") || !stdinAsNamed(fs.statSync(path.join(dir, described.stdin)).size)));
    if (special || !input || !fs.existsSync(path.join(dir, input)) || output === input ||
        (output && output.includes("/")) || described.status === 1) continue;
    const expectedFile = output ? path.join(dir, "expected", "files", output)
      : path.join(dir, "expected", "stdout");
    if (!output && !fs.existsSync(expectedFile)) continue;  // kept as a digest
    const low8 = (word) => (word === undefined ? undefined : String(Number(BigInt.asUintN(8, BigInt(word)))));
    cases.push({
      name, input: fs.readFileSync(path.join(dir, input)), inputName: input,
      direction: args.includes("-s") ? "to-dump" : args.includes("-t") ? "to-text" : "auto",
      device: low8(option("-d")) ?? "127", model: low8(option("-m")) ?? "127",
      output: fs.existsSync(expectedFile) ? fs.readFileSync(expectedFile) : Buffer.alloc(0),
      stderr: fs.readFileSync(path.join(dir, "expected", "stderr")),
    });
  }
  return cases;
}

const tests = {
  async "the example dump gives the console tool's text"() {
    const page = await openPage();
    assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    // A link with an address: it looks like one and is reached from the keyboard.
    assert.ok(await page.$eval("#save-text", (link) => link.hasAttribute("href") && link.tabIndex === 0));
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
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /converted to a dump/);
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
    const selected = await selectedText(page);
    assert.equal(selected, "  VELOCITY CURVE soft");
    return page;
  },

  async "a text's messages stand beside its lines"() {
    const page = await openPage();
    await setEditor(page, "NAME Night Drive\nVERSION 3\n# a comment\nLABEL Caf\u00e9\nEND\n");
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /converted to a dump/);
    const items = await page.$$eval("#messages li", (list) => list.map((i) => i.textContent));
    // The byte of é in UTF-8 that the tool names, no letter on its own, as a mark.
    assert.deepEqual(items, ["line 4: Found invalid character [\u00e9, U+00E9]. Skipping line."]);
    return page;
  },

  async "a dump received by MIDI becomes the text"() {
    const page = await openPage();
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#silence", (input) => { input.value = "300"; });
    await page.click("#receive");
    await page.evaluate((messages) => window.midiStandIn.play(
      [[0xf8], ...messages, [0xfe]], 5), messagesOf(exampleDump).map((m) => Array.from(m)));
    await page.waitForFunction(
      () => document.getElementById("midi-status").textContent.startsWith("Received"));
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    return page;
  },

  async "sending delivers the dump's messages one by one with the pause between"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    const sent = await sendAll(page, messagesOf(exampleDump).length);
    assert.deepEqual(sent.map((s) => Buffer.from(s.data)), messagesOf(exampleDump));
    // Each leaves when the previous one has passed the wire (0.32 ms a byte), plus the pause.
    for (let k = 1; k < sent.length; k++) {
      const gap = sent[k].timestamp - sent[k - 1].timestamp;
      const wire = sent[k - 1].data.length * 0.32;
      assert.ok(gap >= wire + 20 - 0.001, `message ${k}: ${gap} ms after the one before, which takes ${wire} ms`);
      // At most a message or two ahead of the wire: Stop can hold back the rest.
      assert.ok(sent[k].timestamp - sent[k].time < 60, `message ${k} handed over too early`);
    }
    return page;
  },

  async "without Web MIDI, or when it is refused, the page says so and files still work"() {
    for (const mode of ["missing", "refused"]) {
      const page = await openPage(mode);
      const status = await statusAfter(page, () => page.click("#midi-connect"), "midi");
      assert.match(status, mode === "missing" ? /offers no Web MIDI/ : /was refused/);
      assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
      await page.close();
    }
    return null;
  },

  async "a text opened gives a dump with the IDs of its first line, saved and sent alike"() {
    const page = await openPage();
    const text = Buffer.from(`${GENERATED}NAME Night Drive\nVERSION 3\n`);
    assert.match(await openFile(page, "device.txt", text), /text converted to a dump/);
    assert.equal(await page.$eval("#device", (input) => input.value), "0");
    const saved = await download(page, "save-dump");
    assert.deepEqual(saved, Buffer.concat([dumpMessage(0, "NAME Night Drive"), dumpMessage(1, "VERSION 3")]));
    const sent = await sendAll(page, 2);
    assert.deepEqual(Buffer.concat(sent.map((m) => Buffer.from(m.data))), saved);
    return page;
  },

  async "the ID fields take whole numbers from 0 to 255 and say so beside the field"() {
    const page = await openPage();
    await setEditor(page, "NAME x\n");
    for (const value of ["", "x", "-1", "300", "1e2", "12.5"]) {
      await page.$eval("#device", (input, v) => { input.value = v; }, value);
      const status = await statusAfter(page, () => page.click("#make-dump"), "text");
      assert.match(status, /not converted: the IDs are no numbers from 0 to 255/, value);
      assert.equal(await page.$eval("#device-error", (e) => e.textContent), "a whole number from 0 to 255");
      assert.ok(!(await messageItems(page)).some((m) => m.includes("Usage")), value);
    }
    await page.$eval("#device", (input) => { input.value = "255"; });
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /converted to a dump/);
    assert.equal(await page.$eval("#device-error", (e) => e.textContent), "");
    assert.equal((await download(page, "save-dump"))[4], 255);
    return page;
  },

  async "letters reach the tool as UTF-8 bytes and are never changed"() {
    const page = await openPage();
    const typed = "NAME \u0141ukasz\n\u0410\u0411\nEND \ud83c\udfb9\nVERSION 3\n";
    await setEditor(page, typed);
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /without 3 skipped lines/);
    assert.deepEqual(await download(page, "save-dump"), Buffer.concat([
      Buffer.from([0xf0, 0x00, 0x20, 0x32, 0x7f, 0x7f, 0x20, 0, 0]), Buffer.from("VERSION 3"), Buffer.from([0xf7])]));
    const items = await messageItems(page);
    assert.deepEqual(items.map((m) => m.split(":")[0]), ["line 1", "line 2", "line 3"]);
    assert.deepEqual(await download(page, "save-text"), Buffer.from(typed));
    // A UTF-8 file is shown as its letters.
    await openFile(page, "cafe.txt", Buffer.from("LABEL Caf\u00e9\n"));
    assert.equal(await editorText(page), "LABEL Caf\u00e9\n");
    return page;
  },

  async "bytes a text area cannot hold are shown as marks and kept"() {
    const page = await openPage();
    const payloads = [Buffer.from("A\rB"), Buffer.from("N\0L"), Buffer.from([0x43, 0xf8, 0x4b]),
      Buffer.from("Caf\u00e9"), Buffer.from("\uf70d")];
    const dump = Buffer.concat(payloads.map((p, block) => dumpMessage(block, p)));
    await openFile(page, "raw.syx", dump);
    const text = Buffer.concat([Buffer.from(GENERATED), ...payloads.map((p) => Buffer.concat([p, Buffer.from("\n")]))]);
    assert.deepEqual(await download(page, "save-text"), text);
    const shown = (await editorText(page)).split("\n").slice(2, 7);
    assert.deepEqual(shown, ["A\uf70dB", "N\uf700L", "C\uf7f8K", "Caf\u00e9", "\uf7ef\uf79c\uf78d"]);
    // Edited and saved again: the edit is saved, and the marks are their bytes again.
    await setEditor(page, (await editorText(page)).replace("Caf\u00e9", "Cafe"));
    await page.waitForFunction(() => document.getElementById("text-status").textContent !== "");
    assert.deepEqual(await download(page, "save-text"),
      Buffer.from(text.toString("latin1").replace(Buffer.from("Caf\u00e9").toString("latin1"), "Cafe"), "latin1"));
    return page;
  },

  async "after a failed run the page shows what was converted, marked incomplete"() {
    const page = await openPage();
    const messages = messagesOf(exampleDump);
    const truncated = Buffer.concat([...messages.slice(0, 5), messages[5].subarray(0, 8)]);
    assert.match(await openFile(page, "cut.syx", truncated), /converted only in part/);
    const expected = exampleText.subarray(0, exampleText.indexOf("  VELOCITY"));
    assert.deepEqual(Buffer.from(await editorText(page)), expected);
    assert.equal(await page.$eval("#incomplete", (note) => note.hidden), false);
    assert.deepEqual(await messageItems(page), ["First byte is SysEx start - using SysEx to text conversion.",
      `line 8: ${INCOMPLETE_NOTICE}`]);
    assert.match(await page.$eval("#save-text", (link) => link.textContent), /incomplete/);
    assert.deepEqual(await download(page, "save-text"), expected);
    // A text file whose last line has no line end: the dump of the lines before it.
    assert.match(await openFile(page, "cut.txt", Buffer.from("NAME a\nVERSION 3")), /converted only in part/);
    assert.deepEqual(await messageItems(page), ["First byte is no SysEx start - using text to SysEx conversion.",
      `line 2: ${INCOMPLETE_NOTICE}`]);
    assert.match(await page.$eval("#save-dump", (link) => link.textContent), /incomplete/);
    assert.deepEqual(await download(page, "save-dump"), Buffer.from([0xf0, 0, 0x20, 0x32, 0x7f, 0x7f, 0x20, 0, 0,
      ...Buffer.from("NAME a"), 0xf7]));
    return page;
  },

  async "typed text counts its last line without Enter, and an empty file offers nothing"() {
    const page = await openPage();
    await setEditor(page, "NAME a\nEND");
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /^Text converted to a dump\.$/);
    assert.equal(messagesOf(await download(page, "save-dump")).length, 2);
    assert.match(await openFile(page, "empty.syx", Buffer.alloc(0)), /is empty/);
    assert.equal(await download(page, "save-text"), null);
    assert.equal(await download(page, "save-dump"), null);
    return page;
  },

  async "a large text with many invalid lines places each message on its line"() {
    const page = await openPage();
    // 2.6 MB: the editor takes it in several slices, whose seams must not show.
    const lines = [];
    for (let n = 1; n <= 160000; n++) lines.push(n % 1300 === 0 ? `LINE ${n} caf\u00e9` : `LINE ${n} cafe`);
    const text = `${lines.join("\n")}\n`;
    await openFile(page, "large.txt", Buffer.from(text));
    assert.ok(await editorText(page) === text, "the editor's text is not the file's");
    const items = (await messageItems(page)).filter((item) => item.includes("Found invalid character"));
    assert.equal(items.length, Math.floor(160000 / 1300));
    assert.ok(items.every((item, k) => item.startsWith(`line ${(k + 1) * 1300}: Found invalid character`)),
      items.slice(0, 3).join("\n"));
    return page;
  },

  async "a file opened while a large one is converted takes its place"() {
    const page = await openPage();
    const folder = newFolder();
    const lines = [];
    for (let n = 1; n <= 300000; n++) lines.push(`LINE ${n}`);
    fs.writeFileSync(path.join(folder, "large.txt"), `${lines.join("\n")}\n`);
    await (await page.$("#file")).uploadFile(path.join(folder, "large.txt"));
    const told = "small.txt: text converted to a dump.";
    assert.equal(await openFile(page, "small.txt", "NAME small\n"), told);
    // Time for the large file's run to come back, which is then not shown.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2000)));
    assert.equal(await editorText(page), "NAME small\n");
    assert.equal(await page.$eval("#file-status", (status) => status.textContent), told);
    return page;
  },

  async "receiving joins pieces into messages and drops realtime bytes anywhere"() {
    const page = await openPage();
    await startReceiving(page, 300);
    const stream = Buffer.from(exampleDump);
    // 64-byte pieces, with a clock byte inside the first message and active sensing between.
    const pieces = [];
    for (let at = 0; at < stream.length; at += 64) pieces.push(stream.subarray(at, at + 64));
    pieces[0] = Buffer.concat([pieces[0].subarray(0, 5), Buffer.from([0xf8]), pieces[0].subarray(5)]);
    pieces.splice(3, 0, Buffer.from([0xfe]));
    await play(page, pieces, 5);
    assert.match(await receivedStatus(page), /^Received 24 messages, block numbers without a gap\.$/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    return page;
  },

  async "a pause inside a message does not end the receive, and a cut one is told"() {
    const page = await openPage();
    await startReceiving(page, 200);
    const messages = messagesOf(exampleDump);
    const halves = messages.flatMap((m) => [m.subarray(0, 6), m.subarray(6)]);
    // The pause of 400 ms, twice the silence set, falls inside message 17.
    await play(page, halves.slice(0, 33), 5);
    await new Promise((resolve) => setTimeout(resolve, 400));
    await play(page, halves.slice(33), 5);
    assert.match(await receivedStatus(page), /^Received 24 messages, block numbers without a gap\.$/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    // Stopped with a message unfinished, and one lost before it.
    await page.click("#receive");
    await play(page, [...messages.slice(0, 3), ...messages.slice(4, 6), messages[6].subarray(0, 12)], 5);
    await page.click("#stop");
    const status = await receivedStatus(page);
    assert.match(status, /5 messages, block numbers with a gap: messages were lost\./);
    assert.match(status, /The last message is unfinished/);
    return page;
  },

  async "the same file chosen again is read again"() {
    const page = await openPage();
    const file = path.join(newFolder(), "same.txt");
    fs.writeFileSync(file, "NAME a\n");
    await statusAfter(page, async () => (await page.$("#file")).uploadFile(file));
    fs.writeFileSync(file, "NAME b\n");
    await statusAfter(page, async () => (await page.$("#file")).uploadFile(file));
    assert.equal(await editorText(page), "NAME b\n");
    return page;
  },

  async "a text with CR line ends places messages on their lines and keeps its bytes"() {
    const page = await openPage();
    const text = Buffer.from("NAME a\rLABEL caf\u00e9\rEND\r");
    await openFile(page, "mac.txt", text);
    assert.deepEqual(await messageItems(page), ["First byte is no SysEx start - using text to SysEx conversion.",
      "line 2: Found invalid character [\u00e9, U+00E9]. Skipping line."]);
    assert.equal(await editorText(page), "NAME a\nLABEL caf\u00e9\nEND\n");
    assert.deepEqual(await download(page, "save-text"), text);
    // Edited, it is saved with the file's own line ends.
    await setEditor(page, "NAME b\nLABEL caf\u00e9\nEND\n");
    assert.deepEqual(await download(page, "save-text"), Buffer.from("NAME b\rLABEL caf\u00e9\rEND\r"));
    return page;
  },

  async "sending a dump without skipped lines asks first"() {
    const page = await openPage();
    await setEditor(page, "NAME a\nLABEL caf\u00e9\nEND\n");
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    const dialogs = [];
    page.once("dialog", (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
    assert.equal(await statusAfter(page, () => page.click("#send"), "midi"), "Nothing sent.");
    assert.match(dialogs[0], /^1 line of the text was skipped/);
    page.once("dialog", (dialog) => dialog.accept());
    await page.click("#send");
    await page.waitForFunction(() => document.getElementById("midi-status").textContent === "Sent 2 of 2 messages.");
    return page;
  },

  async "the status stands in view, and a narrow screen has one column"() {
    const page = await openPage();
    await page.setViewport({ width: 1280, height: 800 });
    await openFile(page, "preset.syx", exampleDump);
    const box = await page.$eval("#file-status", (e) => e.getBoundingClientRect().toJSON());
    assert.ok(box.bottom <= 800 && box.height > 0, JSON.stringify(box));
    await page.setViewport({ width: 390, height: 844 });
    const width = await page.$eval("#messages", (e) => e.getBoundingClientRect().width);
    assert.ok(width >= 300, `messages column ${width} px wide`);
    return page;
  },

  async "every file of the end-to-end cases gives the console's bytes and messages"() {
    const page = await openPage();
    const cases = consoleCases();
    assert.ok(cases.length >= 20, `${cases.length} cases`);
    for (const c of cases) {
      const status = await openWith(page, c.inputName, c.input, c);
      const toText = c.direction === "to-text" || (c.direction === "auto" && c.input[0] === 0xf0);
      const saved = await download(page, toText ? "save-text" : "save-dump");
      assert.deepEqual(saved ?? Buffer.alloc(0), c.output, `${c.name}: output (${status})`);
      const said = decode(Uint8Array.from(c.stderr));
      // The tool's own words, kept with each message as the page shows it.
      const items = await page.$$eval("#messages li", (list) => list.map((i) => i.dataset.said));
      assert.equal(items.map((m) => `${m}\n`).join(""), said, `${c.name}: messages`);
    }
    return page;
  },

  async "slow mode adds its pause after every so many bytes"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#pause", (input) => { input.value = "5"; });
    await page.click("#slow");
    await page.$eval("#slow-pause", (input) => { input.value = "100"; });
    await page.$eval("#slow-bytes", (input) => { input.value = "200"; });
    await page.click("#send");
    await page.waitForFunction(() => document.getElementById("midi-status").textContent === "Sent 24 of 24 messages.");
    const sent = await page.evaluate(() => window.midiStandIn.output.sent);
    let since = 0;
    for (let k = 1; k < sent.length; k++) {
      since += sent[k - 1].data.length;
      const extra = since >= 200 ? 100 : 0;
      if (extra) since = 0;
      const gap = sent[k].timestamp - sent[k - 1].timestamp;
      // Never squeezed, and the slow pause only where it is due; a page held
      // up by a busy machine may send a little later than planned.
      const needed = sent[k - 1].data.length * 0.32 + 5 + extra;
      assert.ok(gap >= needed - 0.001 && gap < needed + 50, `message ${k}: ${gap} ms, ${needed} ms needed`);
    }
    return page;
  },

  async "stop during a send holds back the messages not yet handed over"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#pause", (input) => { input.value = "150"; });
    await page.click("#send");
    await page.waitForFunction(() => window.midiStandIn.output.sent.length >= 3);
    await page.click("#stop-send");
    await page.waitForFunction(() => document.getElementById("midi-status").textContent.startsWith("Sending stopped"));
    const { count, cleared } = await page.evaluate(() => ({
      count: window.midiStandIn.output.sent.length, cleared: window.midiStandIn.output.cleared }));
    assert.ok(count >= 3 && count < 6, `${count} messages sent`);
    assert.equal(cleared, 1);
    assert.equal(await page.$eval("#midi-status", (s) => s.textContent),
      `Sending stopped after ${count} of 24 messages. Stopped.`);
    return page;
  },

  async "a request is checked, remembered and sent before receiving"() {
    const page = await openPage();
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#request", (input) => { input.value = "F0 00 20 32 90 F7"; });
    assert.equal(await statusAfter(page, () => page.click("#receive"), "midi"),
      "Nothing received: the request is no SysEx message.");
    assert.match(await page.$eval("#request-error", (e) => e.textContent), /one SysEx message/);
    await page.$eval("#request", (input) => { input.value = "f0 00 20 32 00 15 10 f7"; });
    await page.$eval("#silence", (input) => { input.value = "300"; });
    assert.equal(await statusAfter(page, () => page.click("#receive"), "midi"), "Request sent; waiting for the dump.");
    const sent = await page.evaluate(() => window.midiStandIn.output.sent.map((s) => s.data));
    assert.deepEqual(sent, [[0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x10, 0xf7]]);
    await play(page, messagesOf(exampleDump), 2);
    assert.match(await receivedStatus(page), /^Received 24 messages/);
    const again = await openPage();
    assert.equal(await again.$eval("#request", (input) => input.value), "f0 00 20 32 00 15 10 f7");
    await again.$eval("#request", (input) => { input.value = ""; });
    await again.close();
    return page;
  },

  async "what the device sends back is compared with the text, and with a file"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    await startReceiving(page, 300);
    await page.click("#stop");  // only to end the receive that startReceiving began
    await page.$eval("#comparison", (view) => view.replaceChildren());
    const messages = messagesOf(exampleDump);
    // Back from the device: the same messages, one of them changed.
    const changed = Buffer.from(messages[1]);
    changed[changed.length - 2] = 0x34;  // VERSION 3 -> VERSION 4
    await page.click("#receive-compare");
    await play(page, [...messages.slice(0, 1), changed, ...messages.slice(2)], 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary"));
    assert.equal(await page.$eval("#comparison-summary", (p) => p.textContent),
      "Different from the text: 1 changed (24 messages in the text, 24 received).");
    assert.deepEqual(await page.$$eval("#differences td", (cells) => cells.map((c) => c.textContent)),
      ["line 4: changed", "VERSION 3", "VERSION 4"]);
    // Within the changed line, the characters that differ are marked.
    assert.deepEqual(await page.$$eval("#differences td mark", (marks) => marks.map((m) => m.textContent)),
      ["3", "4"]);
    if (options["verify-screenshot"]) {
      await page.setViewport({ width: 1100, height: 900 });
      await (await page.$("section[aria-labelledby=midi-heading]")).screenshot({ path: options["verify-screenshot"] });
    }
    // The editor keeps the text that was sent.
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    await page.click("#receive-compare");
    await play(page, messages, 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary")?.textContent.startsWith("Identical"));
    assert.equal(await page.$eval("#comparison-summary", (p) => p.textContent),
      "Identical: the dump received holds the 24 messages of the text.");
    // With a file: the text of the example, and the same saved without its
    // last line end and with CR LF, compared with the dump received.
    const folder = newFolder();
    const compareWithFile = async (name, content) => {
      fs.writeFileSync(path.join(folder, name), content);
      await page.$eval("#comparison", (view) => view.replaceChildren());
      await (await page.$("#compare-file")).uploadFile(path.join(folder, name));
      await page.waitForFunction(() => document.getElementById("comparison-summary"));
      return page.$eval("#comparison-summary", (p) => p.textContent);
    };
    assert.equal(await compareWithFile("preset.txt", exampleText),
      "Identical: the dump received holds the 24 messages of preset.txt.");
    const notepad = Buffer.from(exampleText.toString("latin1").replaceAll("\n", "\r\n").replace(/\r\n$/, ""), "latin1");
    assert.equal(await compareWithFile("notepad.txt", notepad),
      "Identical: the dump received holds the 24 messages of notepad.txt.");
    return page;
  },

  async "ports follow the devices plugged in and out"() {
    const page = await openPage();
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    const options = (id) => page.$$eval(`#${id} option`, (list) => list.map((o) => o.textContent));
    await page.evaluate(() => window.midiStandIn.plug("input", "keys", "Keyboard"));
    assert.deepEqual(await options("midi-input"), ["Stand-in input (test)", "Keyboard"]);
    await page.evaluate(() => window.midiStandIn.unplug("input", "keys"));
    assert.deepEqual(await options("midi-input"), ["Stand-in input (test)"]);
    // Unplugged while it is receiving: the receive ends and says why.
    await page.click("#receive");
    await play(page, messagesOf(exampleDump).slice(0, 3), 2);
    await page.evaluate(() => window.midiStandIn.unplug("input", "stand-in-in"));
    assert.match(await receivedStatus(page), /^Received 3 messages, .* Stand-in input \(test\) was unplugged\.$/);
    assert.deepEqual(await options("midi-input"), []);
    assert.equal(await page.$eval("#receive", (b) => b.disabled), true);
    return page;
  },

  async "once opened, the page opens and converts with the network gone"() {
    const own = await serve(path.resolve(options.site));
    const at = `http://127.0.0.1:${own.address().port}/`;
    const page = await openPage("stand-in", at);
    assert.equal(await appStatus(page, "This page"), "This page now opens and converts without internet too.");
    await stop(own);
    await page.reload({ waitUntil: "load" });
    assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    return page;
  },

  async "a new version takes effect at the next load, and the page says so"() {
    const site = path.resolve(options.site);
    const first = await serve(site);
    const at = `http://127.0.0.1:${first.address().port}/`;
    const page = await openPage("stand-in", at);
    await appStatus(page, "This page");
    await stop(first);
    // The same address, now serving a new version.
    const second = await serve(site, { "sw.js": "\n// new version\n", "page.js": "\nwindow.newVersion = true;\n" });
    await new Promise((resolve) => second.close(resolve));
    await new Promise((resolve) => second.listen(new URL(at).port, "127.0.0.1", resolve));
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    assert.equal(await appStatus(page, "A new version"),
      "A new version of this page is ready: it takes effect when you reload the page.");
    assert.equal(await page.evaluate(() => window.newVersion ?? false), false);
    await page.reload({ waitUntil: "load" });
    assert.equal(await page.evaluate(() => window.newVersion ?? false), true);
    await stop(second);
    return page;
  },

  async "the page in one file converts when opened from disk"() {
    const single = path.join(path.resolve(options.site), "dumpline-offline.html");
    const page = await openPage("stand-in", `file://${single}`);
    assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    await setEditor(page, "NAME a\n");
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /converted to a dump/);
    assert.equal(await statusAfter(page, () => page.click("#midi-connect"), "midi"), "MIDI ready: 1 input, 1 output.");
    // Where the browser refuses MIDI to a file, the page says so and where MIDI works.
    const refused = await openPage("refused", `file://${single}`);
    assert.match(await statusAfter(refused, () => refused.click("#midi-connect"), "midi"),
      /^MIDI with SysEx was refused \(stand-in refuses\)\. Files still work here\. Browsers may refuse MIDI to a page opened from disk/);
    assert.match(await openFile(refused, "preset.syx", exampleDump), /dump converted to text/);
    await refused.close();
    // No inline code without its hash: the policy allows neither 'unsafe-inline' nor more than it needs.
    const policy = await page.$eval("meta[http-equiv=Content-Security-Policy]", (meta) => meta.content);
    assert.ok(!policy.includes("unsafe-inline") && policy.includes("script-src 'sha256-"), policy);
    return page;
  },

  async "the served page opened from disk says what to do"() {
    const page = await openPage("stand-in", `file://${path.join(path.resolve(options.site), "index.html")}`);
    await page.waitForFunction(() => !document.getElementById("from-disk").hidden);
    assert.match(await page.$eval("#from-disk", (p) => p.textContent), /Open dumpline-offline\.html instead/);
    assert.match(await openFile(page, "preset.syx", exampleDump), /was not converted/);
    assert.match((await messageItems(page)).join("\n"), /opened from disk/);
    // The browser's own refusal to load the manifest from disk is no fault of the page.
    page.problems = page.problems.filter((problem) => !/^Access to manifest at 'file:|^Failed to load resource: net::ERR_FAILED$/.test(problem));
    return page;
  },

  // What a browser loads to open the page, compressed as a server sends it
  // (the editor is most of it), and the page in one file.
  async "the page offers itself in one file, and its files stay small"() {
    const page = await openPage();
    const link = await page.$eval("#save-page", (a) => ({ href: a.href, text: a.textContent }));
    assert.equal(link.text, "Save this page for use without internet");
    assert.equal((await fetch(link.href)).status, 200);
    const site = path.resolve(options.site);
    const served = fs.readdirSync(site).filter((name) => name !== "dumpline-offline.html")
      .reduce((sum, name) => sum + zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length, 0);
    // 200 KiB until the library's Export of the whole library, its bounded
    // imports in a worker of their own, its storage and backups told as they
    // are and its keyboard list came in; 6.5 KB went out for them (a ZIP
    // package, the runtime's fallbacks, an allocator), and the budget grew by 10.
    assert.ok(served < 210 * 1024, `${served} bytes compressed`);
    const single = fs.statSync(path.join(site, "dumpline-offline.html")).size;
    // The notices of the code it carries (about 44 KB) and the library came in at 546 KB.
    assert.ok(single < 600 * 1024, `${single} bytes in one file`);
    return page;
  },

  // The worker runs the tool again and again in one WebAssembly instance:
  // nothing of one run may reach the next, a failed one included. 10,000
  // messages twice would pass the 16,384 after which block numbers wrap.
  async "a text converted again after other runs gives the same dump and messages"() {
    const page = await openPage();
    const lines = Array.from({ length: 10000 }, (_, i) => `KNOB ${i} CC 74\n`).join("");
    const results = [];
    for (const [name, bytes] of [["a.txt", lines], ["b.txt", "NAME cut"], ["a.txt", lines]]) {
      await openWith(page, name, Buffer.from(bytes), { direction: "auto", device: 0, model: 21 });
      results.push({ messages: await messageItems(page), dump: await download(page, "save-dump") });
    }
    assert.ok(!results[0].messages.some((m) => m.includes("wrap around")), results[0].messages.join("\n"));
    assert.equal(results[0].dump.length, 10000 * 10 + lines.length - 10000);
    assert.ok(results[1].messages.some((m) => m.includes("couldn't be handled completely")),
      results[1].messages.join("\n"));
    assert.deepEqual(results[2].messages, results[0].messages);
    assert.deepEqual(results[2].dump, results[0].dump);
    return page;
  },

  async "IDs follow a generated-by line typed, pasted or edited, and the dump carries them"() {
    const page = await openPage();
    await setEditor(page, `${GENERATED}NAME Night Drive\n`);
    await page.waitForFunction(() => document.getElementById("device").value === "0");
    assert.equal(await page.$eval("#model", (input) => input.value), "21");
    assert.match(await page.$eval("#ids-status", (p) => p.textContent), /IDs 0 and 21 taken from the text's first line/);
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /converted to a dump/);
    assert.deepEqual((await download(page, "save-dump")).subarray(4, 6), Buffer.from([0x00, 0x15]));
    // Typed into the first line: DeviceID 0 becomes 5, key by key.
    await page.$eval("#text", (element) => element.editor.view.focus());
    await page.$eval("#text", (element) => {
      const { view } = element.editor;
      const at = view.state.doc.line(1).text.indexOf("DeviceID 0") + "DeviceID ".length;
      view.dispatch({ selection: { anchor: at, head: at + 1 } });
    });
    await page.keyboard.type("5");
    await page.waitForFunction(() => document.getElementById("device").value === "5");
    assert.match(await statusAfter(page, () => page.click("#make-dump"), "text"), /converted to a dump/);
    assert.deepEqual((await download(page, "save-dump")).subarray(4, 6), Buffer.from([0x05, 0x15]));
    return page;
  },

  async "no edit is lost: opening over edits asks, undo brings them back, leaving asks"() {
    const page = await openPage();
    await openFile(page, "first.syx", exampleDump);
    await setEditor(page, "NAME mine\n");
    // Refused: the edits stay.
    page.once("dialog", (dialog) => dialog.dismiss());
    assert.match(await openFile(page, "other.syx", exampleDump), /was not opened: the text's edits are kept/);
    assert.equal(await editorText(page), "NAME mine\n");
    // Accepted: the file comes in, and Undo in the editor brings the edits back.
    page.once("dialog", (dialog) => dialog.accept());
    assert.match(await openFile(page, "other.syx", exampleDump), /dump converted to text/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    assert.match(page.dialogs.at(-1), /edits that were not saved/);
    await page.$eval("#text", (element) => element.editor.view.focus());
    await page.keyboard.down("Control");
    await page.keyboard.press("z");
    await page.keyboard.up("Control");
    assert.equal(await editorText(page), "NAME mine\n");
    // Leaving with unsaved edits asks; after a save it does not.
    const asked = [];
    page.on("dialog", (dialog) => { asked.push(dialog.type()); dialog.dismiss(); });
    await page.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(asked, ["beforeunload"]);
    const saved = await openPage();
    await setEditor(saved, "NAME kept\n");
    await download(saved, "save-text");
    const none = [];
    saved.on("dialog", (dialog) => { none.push(dialog.type()); dialog.dismiss(); });
    await saved.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(none, []);
    return null;
  },

  async "a file dropped anywhere opens, with a target shown while dragging"() {
    const page = await openPage();
    const dropOn = (selector, name, bytes) => page.$eval(selector, (element, fileName, content) => {
      const transfer = new DataTransfer();
      if (fileName) transfer.items.add(new File([Uint8Array.from(content)], fileName));
      else transfer.setData("text/plain", "just words");
      element.dispatchEvent(new DragEvent("dragenter", { bubbles: true, dataTransfer: transfer }));
      const shown = getComputedStyle(document.getElementById("drop-target")).display !== "none";
      element.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      return shown;
    }, name, Array.from(bytes ?? []));
    for (const selector of ["h1", "#text", "#messages"]) {
      const status = await statusAfter(page, async () => {
        assert.equal(await dropOn(selector, "preset.syx", exampleDump), true, `target while dragging over ${selector}`);
      });
      assert.match(status, /dump converted to text/, selector);
    }
    assert.equal(await page.$eval("#drop-target", (t) => getComputedStyle(t).display), "none");
    assert.match(await statusAfter(page, () => dropOn("main", null)), /holds no file/);
    return page;
  },

  async "small faults: the incomplete note, a double extension, no wrap, dark colours, aria-invalid"() {
    const page = await openPage();
    // A text without its last line end: the note says the dump is incomplete.
    assert.match(await openFile(page, "cut.txt", Buffer.from("NAME a\nVERSION 3")), /converted only in part/);
    assert.equal(await page.$eval("#incomplete", (note) => note.hidden), false);
    assert.match(await page.$eval("#incomplete", (note) => note.textContent), /dump offered holds only/);
    // A dump's text saved by another tool as preset.syx.txt gives preset.syx.
    await openFile(page, "preset.syx.txt", exampleText);
    assert.equal(await page.$eval("#save-dump", (link) => link.download), "preset.syx");
    // One message, one line: a long line does not wrap unless asked.
    await setEditor(page, `NAME ${"x".repeat(400)}\n`);
    const heights = () => page.$eval("#text", (element) =>
      element.shadowRoot.querySelector(".cm-line").getBoundingClientRect().height);
    const unwrapped = await heights();
    await page.click("#wrap");
    assert.ok(await heights() > 2 * unwrapped, "wrapped when asked");
    await page.click("#wrap");
    assert.equal(await heights(), unwrapped);
    // An ID in error is marked so for assistive technology.
    await page.$eval("#device", (input) => { input.value = "300"; input.dispatchEvent(new Event("input")); });
    assert.equal(await page.$eval("#device", (input) => input.getAttribute("aria-invalid")), "true");
    await page.$eval("#device", (input) => { input.value = "3"; input.dispatchEvent(new Event("input")); });
    assert.equal(await page.$eval("#device", (input) => input.getAttribute("aria-invalid")), "false");
    // Dark colours when the system asks for them, the editor's too.
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
    const colours = await page.$eval("#text", (element) => [getComputedStyle(document.body).backgroundColor,
      getComputedStyle(element.shadowRoot.querySelector(".cm-editor")).backgroundColor]);
    const lightness = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((sum, v) => sum + Number(v), 0) / 3;
    assert.ok(colours.every((c) => lightness(c) < 80), colours.join(", "));
    return page;
  },

  async "calm announcements, and focus kept on a control that works"() {
    const page = await openPage();
    assert.equal(await page.$eval("#messages", (list) => list.getAttribute("aria-live")), null);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#silence", (input) => { input.value = "300"; });
    // Every change of the MIDI status is one announcement.
    await page.evaluate(() => {
      window.statusChanges = 0;
      new MutationObserver(() => window.statusChanges++).observe(document.getElementById("midi-status"),
        { childList: true, characterData: true, subtree: true });
    });
    await page.focus("#receive");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "stop");
    await play(page, messagesOf(exampleDump), 3);
    await receivedStatus(page);
    assert.ok(await page.evaluate(() => window.statusChanges) <= 3, "the status changed at every message");
    assert.equal(await page.evaluate(() => document.activeElement.id), "receive");
    return page;
  },

  async "no accessibility violations in light and dark colours"() {
    const page = await openPage();
    await page.setBypassCSP(true);
    await page.reload({ waitUntil: "load" });
    await openFile(page, "preset.syx", exampleDump);
    await page.addScriptTag({ path: createRequire(import.meta.url).resolve("axe-core/axe.min.js") });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      const violations = await page.evaluate(async () => (await window.axe.run(document))
        .violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
      assert.deepEqual(violations, [], scheme);
    }
    return page;
  },

  async "a busy page delays the rest of a send instead of squeezing it"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.click("#send");
    // The page's thread blocked for one second after the fifth message.
    await page.waitForFunction(() => window.midiStandIn.output.sent.length >= 5);
    await page.evaluate(() => { const end = performance.now() + 1000; while (performance.now() < end); });
    const count = messagesOf(exampleDump).length;
    await page.waitForFunction((n) => document.getElementById("midi-status").textContent
      === `Sent ${n} of ${n} messages.`, { timeout: 30_000 }, count);
    const sent = await page.evaluate(() => window.midiStandIn.output.sent);
    // A message leaves at the later of its hand-over and its time stamp.
    const left = sent.map((s) => Math.max(s.time, s.timestamp));
    const margins = left.slice(1).map((at, k) => at - left[k] - (sent[k].data.length * 0.32 + 20));
    const smallest = Math.min(...margins);
    console.log(`  pacing under a one-second block: smallest gap minus the needed gap ${smallest.toFixed(3)} ms`);
    assert.ok(smallest >= -0.001, `a gap ${smallest} ms shorter than needed`);
    assert.ok(Math.max(...margins) >= 900, "the block did not fall inside the send");
    return page;
  },

  async "a receive offers the bytes as they arrived, and is a dump whatever the direction"() {
    const page = await openPage();
    await page.select("#direction", "to-dump");
    const messages = messagesOf(exampleDump);
    // Another device's message (IDs 9/9) in the capture.
    const foreign = Buffer.from(messages[3]);
    foreign[4] = 9;
    foreign[5] = 9;
    const capture = [...messages.slice(0, 3), foreign, ...messages.slice(3)];
    await startReceiving(page, 300);
    await play(page, [[0xf8], ...capture, [0xfe]], 3);
    const status = await receivedStatus(page);
    assert.match(status, /Another device's: message 4 \(IDs 9\/9\)/);
    const received = await download(page, "save-received");
    assert.deepEqual(received, Buffer.concat(capture));
    assert.match(await page.$eval("#save-received", (link) => link.download), /^received \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.syx$/);
    // Converted as a dump, whatever the Direction set for files.
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    assert.deepEqual(await download(page, "save-text"), exampleText);
    return page;
  },

  async "a compare names a lost message, shows invisible changes, and fits a phone"() {
    const page = await openPage();
    await page.setViewport({ width: 390, height: 844 });
    const messages = messagesOf(exampleDump);
    await openFile(page, "preset.syx", exampleDump);
    await page.$eval("#text", (element) => {
      const { view } = element.editor;
      const line = view.state.doc.line(4);  // VERSION 3
      view.dispatch({ changes: { from: line.to, insert: `  ${"long ".repeat(60)}` } });
    });
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#silence", (input) => { input.value = "300"; });
    await page.click("#receive-compare");
    // Back from the device: message 3 lost, and message 2 without what was added.
    await play(page, [...messages.slice(0, 2), ...messages.slice(3)], 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary"));
    assert.match(await page.$eval("#comparison-summary", (p) => p.textContent), /1 changed, 1 missing/);
    const rows = await page.$$eval("#differences tr", (trs) => trs.slice(1).map((tr) => tr.className));
    assert.deepEqual(rows, ["changed", "missing"]);
    assert.ok(await page.$$eval("#differences .invisible", (spans) => spans.some((s) => s.textContent === "·")),
      "the trailing blank shows");
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide`);
    return page;
  },

  async "pause, silence and the slow mode take only numbers that work"() {
    const page = await openPage();
    await openFile(page, "preset.syx", exampleDump);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    for (const [field, value] of [["pause", "-30"], ["pause", "1.5"], ["silence", "-1"], ["silence", "50"]]) {
      await page.$eval(`#${field}`, (input, v) => { input.value = v; input.dispatchEvent(new Event("input")); }, value);
      assert.equal(await page.$eval(`#${field}`, (input) => input.getAttribute("aria-invalid")), "true", `${field} ${value}`);
      assert.match(await page.$eval(`#${field}-error`, (e) => e.textContent), /whole number/);
      const button = field === "pause" ? "#send" : "#receive";
      assert.match(await statusAfter(page, () => page.click(button), "midi"), /^Nothing (sent|received)/);
      await page.$eval(`#${field}`, (input) => { input.value = input.id === "pause" ? "20" : "2000"; });
    }
    assert.deepEqual(await page.evaluate(() => window.midiStandIn.output.sent), []);
    return page;
  },

  async "every control has a label"() {
    const page = await openPage();
    const unlabelled = await page.$$eval("input, select, textarea", (controls) => controls
      .filter((c) => !(c.labels && c.labels.length) && !c.getAttribute("aria-label"))
      .map((c) => c.id));
    assert.deepEqual(unlabelled, []);
    return page;
  },

  // ==== The document as one state: opens, undo, IDs, drops, received dumps, receive and send statuses ====

  async "an open is not cancelled by a key pressed while it converts"() {
    const page = await openPage();
    const lines = [];
    for (let n = 1; lines.length * 12 < 5_000_000; n++) lines.push(`KNOB ${n % 128} ${n}`);
    const text = `${lines.join("\n")}\n`;
    const file = path.join(newFolder(), "t5.txt");
    fs.writeFileSync(file, text);
    await page.$eval("#text", (element) => element.editor.view.focus());
    const status = await statusAfter(page, async () => {
      await (await page.$("#file")).uploadFile(file);
      // Pressed once the open is under way: a key before the browser has
      // handed the file over is typed into the empty text, as it should be.
      await page.waitForFunction(() => /^Converting/.test(document.getElementById("file-status").textContent), { polling: 5 });
      await page.keyboard.press("x");
    });
    assert.match(status, /^t5\.txt: text converted to a dump\./);
    assert.ok(await editorText(page) === text, "the editor does not hold the file");
    assert.deepEqual(page.dialogs, []);
    return page;
  },

  async "undo and redo of an open bring back the document's name, line end and IDs with its text"() {
    const page = await openPage();
    const crlf = Buffer.from(`${GENERATED}NAME crlf\n`.replaceAll("\n", "\r\n"));
    await openFile(page, "crlf.txt", crlf);
    await setEditor(page, `${GENERATED}NAME crlf edited\n`);
    await openFile(page, "small.txt", Buffer.from("# Generated by Dumpline. Input was DeviceID 11, ModelID 22\nNAME small\n"));
    assert.match(page.dialogs.at(-1), /edits that were not saved/);
    const key = async (letter) => {
      await page.$eval("#text", (element) => element.editor.view.focus());
      await page.keyboard.down("Control");
      await page.keyboard.press(letter);
      await page.keyboard.up("Control");
    };
    await key("z");
    assert.equal(await editorText(page), `${GENERATED}NAME crlf edited\n`);
    assert.equal(await page.$eval("#save-text", (link) => link.download), "crlf.txt");
    assert.deepEqual(await download(page, "save-text"),
      Buffer.from(`${GENERATED}NAME crlf edited\n`.replaceAll("\n", "\r\n")));
    assert.deepEqual(await page.$$eval("#device, #model", (inputs) => inputs.map((i) => i.value)), ["0", "21"]);
    assert.equal(await page.$eval("#file-status", (p) => p.textContent),
      "Undo or Redo: back to crlf.txt, with its edits (not saved).");
    // Redo: the file opened, as it was opened.
    await key("y");
    assert.equal(await editorText(page), "# Generated by Dumpline. Input was DeviceID 11, ModelID 22\nNAME small\n");
    assert.equal(await page.$eval("#save-text", (link) => link.download), "small.txt");
    assert.deepEqual(await page.$$eval("#device, #model", (inputs) => inputs.map((i) => i.value)), ["11", "22"]);
    assert.equal(await page.$eval("#file-status", (p) => p.textContent), "Undo or Redo: back to small.txt.");
    return page;
  },

  async "IDs typed into the fields reach the dump offered and sent at once"() {
    const page = await openPage();
    await openFile(page, "small.txt", Buffer.from("# Generated by Dumpline. Input was DeviceID 11, ModelID 22\nNAME a\nVERSION 3\n"));
    assert.deepEqual((await download(page, "save-dump")).subarray(4, 6), Buffer.from([11, 22]));
    await page.click("#device", { clickCount: 3 });
    await page.keyboard.type("9");
    // No dump with the old IDs is offered meanwhile: the link is the new dump's or none.
    await page.waitForFunction(() => !document.getElementById("save-dump").hidden);
    const saved = await download(page, "save-dump");
    assert.deepEqual(messagesOf(saved).map((m) => [m[4], m[5]]), [[9, 22], [9, 22]]);
    const sent = await sendAll(page, 2);
    assert.deepEqual(Buffer.concat(sent.map((m) => Buffer.from(m.data))), saved);
    return page;
  },

  async "a file dropped on the text opens and is not pasted; text dragged within it moves"() {
    const page = await openPage();
    await setEditor(page, "HELLO\n");
    await download(page, "save-text");  // saved: nothing to ask
    // A text file dropped on the editor's own lines, inside its shadow root.
    const dropped = `${GENERATED}NAME dropped\n`;
    const status = await statusAfter(page, () => page.$eval("#text", (element, content) => {
      const target = element.shadowRoot.querySelector(".cm-content");
      const box = target.getBoundingClientRect();
      const transfer = new DataTransfer();
      transfer.items.add(new File([content], "dropped.txt"));
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, composed: true, cancelable: true,
          dataTransfer: transfer, clientX: box.left + 20, clientY: box.top + 5 }));
      }
    }, dropped));
    assert.match(status, /^dropped\.txt: text converted to a dump\./);
    // The editor would read the file's text a moment later and paste it.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await editorText(page), dropped);
    assert.deepEqual(page.dialogs, []);
    // Text dragged within the editor: the page neither refuses it nor says "no file"; it moves.
    await setEditor(page, "NAME a\nEND\n");
    await page.$eval("#file-status", (p) => { p.textContent = ""; });
    const drag = await page.$eval("#text", (element) => {
      const { view } = element.editor;
      view.dispatch({ selection: { anchor: 0, head: 4 } });  // "NAME"
      const target = view.contentDOM;
      const end = view.coordsAtPos(view.state.doc.line(2).to);
      const transfer = new DataTransfer();
      const at = { clientX: end.right + 1, clientY: (end.top + end.bottom) / 2 };
      target.dispatchEvent(new DragEvent("dragstart", { bubbles: true, composed: true, dataTransfer: transfer }));
      target.dispatchEvent(new DragEvent("dragenter", { bubbles: true, composed: true, cancelable: true, dataTransfer: transfer, ...at }));
      // No "drop the file" over the page for text.
      const overlay = document.body.classList.contains("dragging");
      const over = new DragEvent("dragover", { bubbles: true, composed: true, cancelable: true, dataTransfer: transfer, ...at });
      target.dispatchEvent(over);
      target.dispatchEvent(new DragEvent("drop", { bubbles: true, composed: true, cancelable: true, dataTransfer: transfer, ...at }));
      return { overlay, refused: over.defaultPrevented && transfer.dropEffect === "none" };
    });
    assert.deepEqual(drag, { overlay: false, refused: false });
    assert.equal(await editorText(page), " a\nENDNAME\n");
    assert.equal(await page.$eval("#file-status", (p) => p.textContent), "");
    return page;
  },

  async "several files or a folder dropped are said plainly, the first file opened"() {
    const page = await openPage();
    const status = await statusAfter(page, () => page.$eval("h1", (element, content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(content)], "preset.syx"));
      transfer.items.add(new File(["NAME b\n"], "b.txt"));
      transfer.items.add(new File(["NAME c\n"], "c.txt"));
      element.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, Array.from(exampleDump)));
    assert.match(status, /^preset\.syx: dump converted to text\..* Only one file opens at a time: b\.txt and c\.txt were not opened\.$/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    if (firefox) return page;
    // A real folder, dropped by the browser itself.
    const folder = path.join(newFolder(), "presets");
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, "inside.txt"), "NAME inside\n");
    const session = await page.createCDPSession();
    const drop = (files) => statusAfter(page, async () => {
      for (const type of ["dragEnter", "dragOver", "drop"]) {
        await session.send("Input.dispatchDragEvent", { type, x: 100, y: 30, data: { items: [], files, dragOperationsMask: 1 } });
      }
    });
    assert.equal(await drop([folder]), "Nothing was opened: presets is a folder. Drop a .syx or .txt file.");
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    // With files: the first opens, the others and the folder are each said as what they are.
    const files = ["b.txt", "c.txt"].map((name) => path.join(path.dirname(folder), name));
    for (const file of files) fs.writeFileSync(file, `NAME ${path.basename(file)}\n`);
    assert.equal(await drop([files[0], folder, files[1]]), "b.txt: text converted to a dump. " +
      "Only one file opens at a time: c.txt was not opened. presets is a folder and was not opened.");
    assert.equal(await editorText(page), "NAME b.txt\n");
    return page;
  },

  async "a received dump is unsaved work: opening over it and leaving ask first"() {
    const page = await openPage();
    await startReceiving(page, 300);
    await play(page, messagesOf(exampleDump), 2);
    await receivedStatus(page);
    assert.match(await page.$eval("#file-status", (p) => p.textContent),
      /^received \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.syx: dump converted to text\./);
    page.once("dialog", (dialog) => dialog.dismiss());
    assert.match(await openFile(page, "other.txt", Buffer.from("NAME other\n")),
      /^other\.txt was not opened: the dump received is kept/);
    assert.match(page.dialogs.at(-1), /^The dump received was not saved\./);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    const asked = [];
    page.on("dialog", (dialog) => { asked.push(dialog.type()); dialog.dismiss(); });
    await page.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(asked, ["beforeunload"]);
    // Saved as received, it is kept: an open over it asks nothing.
    const saved = await openPage();
    await startReceiving(saved, 300);
    await play(saved, messagesOf(exampleDump), 2);
    await receivedStatus(saved);
    await download(saved, "save-received");
    assert.match(await openFile(saved, "other.txt", Buffer.from("NAME other\n")), /^other\.txt: text converted/);
    assert.deepEqual(saved.dialogs, []);
    return saved;
  },

  async "another device's message is named, neither counted nor taken for lost messages"() {
    const page = await openPage();
    const messages = messagesOf(exampleDump);
    const other = Buffer.from(messages[5]);
    other[4] = 9;
    other[5] = 9;
    await startReceiving(page, 300);
    await play(page, [...messages.slice(0, 5), other, ...messages.slice(5)], 2);
    assert.equal(await receivedStatus(page), "Received 24 messages, block numbers without a gap. " +
      "Another device's: message 6 (IDs 9/9), not counted; kept in the dump as received, not in the text.");
    return page;
  },

  async "statuses tell the truth: IDs, a receive, IDs no numbers, no messages, a stuck receive"() {
    const page = await openPage();
    // A text without a generated-by line after one with: the IDs are kept, and said so.
    await openFile(page, "ids.txt", Buffer.from(`${GENERATED}NAME a\n`));
    assert.match(await page.$eval("#ids-status", (p) => p.textContent), /^IDs 0 and 21 taken from the text's first line/);
    const kept = "The text's first line names no IDs: a dump made of it carries 0 and 21, set here.";
    await setEditor(page, "NAME typed\n");
    assert.equal(await page.$eval("#ids-status", (p) => p.textContent), kept);
    await download(page, "save-text");
    await openFile(page, "ids.txt", Buffer.from(`${GENERATED}NAME a\n`));
    await openFile(page, "plain.txt", Buffer.from("NAME b\n"));
    assert.equal(await page.$eval("#ids-status", (p) => p.textContent), kept);
    // IDs that are no numbers: the text opened is still shown, and no dump is offered.
    await page.$eval("#device", (input) => { input.value = "abc"; input.dispatchEvent(new Event("input")); });
    assert.equal(await openFile(page, "c.txt", Buffer.from("NAME c\n")),
      "c.txt was opened, but no dump made of it: the IDs are no numbers from 0 to 255.");
    assert.equal(await editorText(page), "NAME c\n");
    assert.equal(await download(page, "save-dump"), null);
    // Sends that cannot be: each says why.
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#device", (input) => { input.value = "300"; input.dispatchEvent(new Event("input")); });
    assert.equal(await statusAfter(page, () => page.click("#send"), "midi"),
      "Nothing sent: the IDs are no numbers from 0 to 255.");
    await page.$eval("#device", (input) => { input.value = "1"; input.dispatchEvent(new Event("input")); });
    await setEditor(page, "# only a comment\n\n");
    assert.equal(await statusAfter(page, () => page.click("#send"), "midi"), "Nothing sent: the text holds no message.");
    assert.equal(await page.$eval("#text-status", (p) => p.textContent),
      "The text holds no message: there is no dump to save or send.");
    assert.deepEqual(await page.evaluate(() => window.midiStandIn.output.sent), []);
    // A receive waiting inside an unfinished message says so.
    await page.$eval("#silence", (input) => { input.value = "200"; });
    await page.click("#receive");
    await play(page, [messagesOf(exampleDump)[0].subarray(0, 6)], 1);
    await page.waitForFunction(() => document.getElementById("midi-status").textContent.startsWith("A message is unfinished"));
    await page.click("#stop");
    assert.match(await receivedStatus(page), /The last message is unfinished/);
    return page;
  },

  // ==== Issue 45: the page's faults a new user met ====

  async "an ID corrected after a typing slip brings the dump back without an edit of the text"() {
    const page = await openPage();
    const text = "# Generated by Dumpline. Input was DeviceID 11, ModelID 22\nNAME a\n";
    await openFile(page, "ids.txt", Buffer.from(text));
    assert.deepEqual((await download(page, "save-dump")).subarray(4, 6), Buffer.from([11, 22]));
    const textStatus = (said) => page.waitForFunction((words) =>
      document.getElementById("text-status").textContent === words, {}, said);
    // The field's digits selected, then typed over, key by key.
    const typeOver = (keys) => page.$eval("#device", (input) => { input.focus(); input.select(); })
      .then(() => page.keyboard.type(keys));
    await typeOver("1x");
    await textStatus("The text was not converted: the IDs are no numbers from 0 to 255.");
    assert.equal(await download(page, "save-dump"), null);
    await page.keyboard.press("Backspace");
    await textStatus("Text converted to a dump.");
    assert.deepEqual(messagesOf(await download(page, "save-dump")).map((m) => [m[4], m[5]]), [[1, 22]]);
    assert.equal(await editorText(page), text);
    // A text opened while the IDs are no numbers: its dump is made once they are.
    await page.$eval("#device", (input) => { input.value = "x"; input.dispatchEvent(new Event("input")); });
    assert.equal(await openFile(page, "plain.txt", Buffer.from("NAME b\n")),
      "plain.txt was opened, but no dump made of it: the IDs are no numbers from 0 to 255.");
    await page.$eval("#text-status", (p) => { p.textContent = ""; });
    await typeOver("2");
    await textStatus("Text converted to a dump.");
    assert.deepEqual(messagesOf(await download(page, "save-dump")).map((m) => [m[4], m[5], m.length]), [[2, 22, 16]]);
    return page;
  },

  async "a text cut short keeps its mark when its dump is made, until it is edited"() {
    const page = await openPage();
    const messages = messagesOf(exampleDump);
    // Cut in its last message.
    const truncated = Buffer.concat([...messages.slice(0, -1), messages.at(-1).subarray(0, 12)]);
    assert.match(await openFile(page, "truncated.syx", truncated), /converted only in part/);
    const marks = () => page.evaluate(() => ({ link: document.getElementById("save-text").download,
      words: document.getElementById("save-text").textContent, note: document.getElementById("incomplete").hidden
        ? null : document.getElementById("incomplete").textContent }));
    const cut = await marks();
    assert.deepEqual(cut, { link: "truncated-incomplete.txt",
      words: "Save truncated-incomplete.txt (incomplete: the rest is missing)",
      note: "Incomplete: this is what was converted before the failure that the messages name. " +
        "The rest of the input is missing." });
    assert.equal(await statusAfter(page, () => page.click("#make-dump"), "text"), "Text converted to a dump.");
    assert.deepEqual(await marks(), cut);
    assert.equal(await page.$eval("#save-dump", (link) => link.download), "truncated.syx");
    // Edited, it is a text of its own: no longer marked.
    await setEditor(page, `${await editorText(page)}END\n`);
    await page.waitForFunction(() => document.getElementById("incomplete").hidden);
    assert.equal(await page.$eval("#save-text", (link) => link.download), "truncated.txt");
    return page;
  },

  async "a compare pairs a changed line with the line most like it, and says what it compared"() {
    const page = await openPage();
    await setEditor(page, `${GENERATED}KNOB 1 CC 7\nKNOB 2\nKNOB 3\n`);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#silence", (input) => { input.value = "300"; });
    await page.click("#receive-compare");
    // The device sends one message more, first, and the knob's line with a trailing blank.
    await play(page, ["NAME Extra", "KNOB 1 CC 7 ", "KNOB 2", "KNOB 3"].map((line, k) => dumpMessage(k, line)), 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary"));
    assert.deepEqual(await page.$$eval("#differences tr", (trs) => trs.slice(1).map((tr) =>
      [...tr.children].map((cell) => cell.textContent))), [
      ["line 3 received: extra", "(none)", "NAME Extra"],
      ["line 3: changed", "KNOB 1 CC 7", "KNOB 1 CC 7\u00b7"],
    ]);
    // Nothing was sent: the words say what was compared, here and in the library's Verify.
    assert.equal(await page.$eval("#comparison-summary", (p) => p.textContent),
      "Different from the text: 1 changed, 1 extra (3 messages in the text, 4 received).");
    return page;
  },

  async "a letter beyond ASCII is marked only where it skips the line, not in a comment"() {
    const page = await openPage();
    await setEditor(page, "ONE LINE ; comment \u00fc\nTWO \u00e9 # and \u00e0\n# \u00f6 alone\n");
    const marked = await page.$eval("#text", (element) => {
      const root = element.shadowRoot;
      return { letters: [...root.querySelectorAll(".cm-beyond-ascii")].map((m) => [m.textContent, m.title]),
        comments: [...root.querySelectorAll(".cm-comment")].map((m) => m.textContent) };
    });
    assert.deepEqual(marked, {
      letters: [["\u00e9", "A dump cannot carry this character: the line is skipped"]],
      comments: ["; comment \u00fc", "# and \u00e0", "# \u00f6 alone"],
    });
    // As the tool has it: only line 2 is skipped.
    assert.equal(await statusAfter(page, () => page.click("#make-dump"), "text"),
      "Text converted to a dump, without 1 skipped line.");
    assert.deepEqual((await messageItems(page)).map((m) => m.split(":")[0]), ["line 2"]);
    return page;
  },

  async "counts of one say one: MIDI ports, a receive, a send, a compare"() {
    const page = await openPage();
    assert.equal(await statusAfter(page, () => page.click("#midi-connect"), "midi"), "MIDI ready: 1 input, 1 output.");
    await setEditor(page, "NAME a\n");
    assert.equal(await statusAfter(page, () => page.click("#make-dump"), "text"), "Text converted to a dump.");
    // Every text that the MIDI status and progress show, in turn.
    await page.evaluate(() => {
      window.shown = [];
      for (const id of ["midi-status", "midi-progress"]) {
        const element = document.getElementById(id);
        new MutationObserver(() => window.shown.push(element.textContent)).observe(element,
          { childList: true, characterData: true, subtree: true });
      }
    });
    await page.click("#send");
    await page.waitForFunction(() => document.getElementById("midi-status").textContent.startsWith("Sent"));
    await page.$eval("#silence", (input) => { input.value = "300"; });
    await page.click("#receive-compare");
    await play(page, [dumpMessage(0, "NAME a")], 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary"));
    assert.equal(await page.$eval("#comparison-summary", (p) => p.textContent),
      "Identical: the dump received holds the 1 message of the text.");
    await receivedStatus(page);
    const shown = await page.evaluate(() => window.shown);
    for (const said of ["Sending 1 message ...", "Sent 1 of 1 message.", "1 message so far",
      "Received 1 message, block numbers without a gap."]) {
      assert.ok(shown.includes(said), `"${said}" is not among ${JSON.stringify(shown)}`);
    }
    return page;
  },
};

// ---- The look and the words (issue 31): controls, narrow screens, dark
// scrollbars, the compare's rows and the messages' words ----

// The widths, in px, by which controls stick out of their boxes and the page
// out of the window, and the height of the empty status lines above the editor.
const layoutFaults = (page) => page.evaluate(() => {
  const out = [];
  for (const control of document.querySelectorAll("main input, main select, main button")) {
    const box = control.getBoundingClientRect();
    const parent = control.parentElement.getBoundingClientRect();
    if (box.width && box.right > parent.right + 0.5) out.push(`#${control.id} ${Math.round(box.right - parent.right)} px`);
  }
  const root = document.documentElement;
  const heading = document.getElementById("text-heading").getBoundingClientRect();
  const columns = document.querySelector(".work .columns").getBoundingClientRect();
  return { out, sideways: root.scrollWidth - root.clientWidth, band: columns.top - heading.bottom };
});

const lookAndWords = {
  async "disabled buttons look disabled, light and dark"() {
    const page = await openPage();
    const looks = () => page.evaluate(() => Object.fromEntries(["midi-connect", "stop", "receive", "send"].map((id) => {
      const style = getComputedStyle(document.getElementById(id));
      return [id, { disabled: document.getElementById(id).disabled, color: style.color, opacity: style.opacity,
        border: style.borderTopStyle }];
    })));
    for (const scheme of ["light", "dark"]) {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      const look = await looks();
      const enabled = look["midi-connect"];
      for (const id of ["stop", "receive", "send"]) {
        assert.ok(look[id].disabled, id);
        assert.notDeepEqual(look[id], { ...enabled, disabled: true }, `${id} looks enabled in ${scheme}`);
        assert.ok(Number(look[id].opacity) < 1 && look[id].border === "dashed", `${scheme} ${id}: ${JSON.stringify(look[id])}`);
      }
    }
    // Once usable, they look like any other button.
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    const look = await looks();
    assert.deepEqual(look.receive, look["midi-connect"]);
    return page;
  },

  async "a narrow screen scrolls only up and down, and no empty band stands above the editor"() {
    const page = await openPage();
    await page.setViewport({ width: 390, height: 844 });
    const { out, sideways, band } = await layoutFaults(page);
    assert.deepEqual(out, []);
    assert.ok(sideways <= 0, `the page scrolls sideways by ${sideways} px`);
    // The heading, then the editor's own line of controls: no empty status lines between.
    assert.equal(await page.$eval("#text-status", (p) => p.getBoundingClientRect().height), 0);
    assert.ok(band < 30, `${band} px between the heading and the editor's head`);
    // A status that says something takes its line.
    await setEditor(page, "NAME a\n");
    await statusAfter(page, () => page.click("#make-dump"), "text");
    assert.ok(await page.$eval("#text-status", (p) => p.getBoundingClientRect().height) > 10);
    return page;
  },

  async "the editor draws its scrollbars dark in the dark"() {
    // Firefox takes no emulated colour scheme: a browser of its own, told to be dark.
    const dark = firefox ? await puppeteer.launch({ browser: "firefox", executablePath: options.firefox, headless: true,
      extraPrefsFirefox: { "layout.css.prefers-color-scheme.content-override": 0 } }) : null;
    try {
      const page = dark ? await dark.newPage() : await openPage();
      if (dark) await page.goto(address, { waitUntil: "load" });
      else await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
      const { scheme, bar } = await page.$eval("#text", (element) => {
        const style = getComputedStyle(element.shadowRoot.querySelector(".cm-scroller"));
        return { scheme: style.colorScheme, bar: style.scrollbarColor };
      });
      assert.equal(scheme, "dark");
      // The thumb and the track: the track dark, the thumb lighter than it.
      const [thumb, track] = (bar.match(/rgb\([^)]*\)/g) ?? []).map((c) => c.match(/\d+/g).slice(0, 3)
        .reduce((sum, v) => sum + Number(v), 0) / 3);
      assert.ok(track < 80 && thumb > track + 40, `scrollbar ${bar}`);
      if (!dark) return page;
    } finally {
      await dark?.close();
    }
    return null;
  },

  async "a compare numbers its rows by the text's lines and folds a long run of lost messages"() {
    const page = await openPage();
    const knobs = Array.from({ length: 60 }, (_, k) => `KNOB ${k}`);
    // Line 3 the name, line 4 a comment, the knobs from line 5 on.
    await setEditor(page, `${GENERATED}NAME a\n# the knobs\n${knobs.join("\n")}\n`);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#silence", (input) => { input.value = "300"; });
    const sent = ["NAME a", ...knobs].map((payload, block) => dumpMessage(block, payload));
    // Back: knobs 5 to 54 lost, the last one changed.
    const back = [...sent.slice(0, 6), ...sent.slice(56, 60), dumpMessage(60, "KNOB 59x")];
    await page.click("#receive-compare");
    await play(page, back, 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary"), { timeout: 30_000 });
    assert.equal(await page.$eval("#comparison-summary", (p) => p.textContent),
      "Different from the text: 1 changed, 50 missing (61 messages in the text, 11 received).");
    const rows = await page.$$eval("#differences tr", (trs) => trs.map((tr) =>
      [...tr.children].map((cell) => cell.textContent)));
    assert.deepEqual(rows, [
      ["Line", "In the text", "Received"],
      ["lines 10-59: 50 missing", "KNOB 5\n... 48 more ...\nKNOB 54", "(none)"],
      ["line 64: changed", "KNOB 59", "KNOB 59x"],
    ]);
    return page;
  },

  async "on a phone the compare's first column breaks no word, and the page does not scroll sideways"() {
    const page = await openPage();
    await page.setViewport({ width: 390, height: 844 });
    const knobs = Array.from({ length: 12 }, (_, k) => `KNOB ${k} ${"long ".repeat(k % 3 ? 2 : 30)}`);
    await setEditor(page, `${GENERATED}${knobs.join("\n")}\n`);
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    await page.$eval("#silence", (input) => { input.value = "300"; });
    // Back: knob 0 changed, knobs 2 to 6 lost, one message extra at the end.
    const back = [`${knobs[0]}x`, knobs[1], ...knobs.slice(7), "NAME extra"];
    await page.click("#receive-compare");
    await play(page, back.map((line, k) => dumpMessage(k, line)), 2);
    await page.waitForFunction(() => document.getElementById("comparison-summary"));
    const rows = await page.$$eval("#differences td:first-child", (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(rows, ["line 3: changed", "lines 5-9: 5 missing", "line 10 received: extra"]);
    // A word stands on one line: the boxes of its letters have one top.
    const broken = await page.$$eval("#differences td:first-child, #differences th:first-child", (cells) =>
      cells.flatMap((cell) => [...cell.textContent.matchAll(/\S+/g)].filter((word) => {
        const range = document.createRange();
        range.setStart(cell.firstChild, word.index);
        range.setEnd(cell.firstChild, word.index + word[0].length);
        return new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size > 1;
      }).map((word) => `${word[0]} in "${cell.textContent}"`)));
    assert.deepEqual(broken, []);
    const { sideways } = await layoutFaults(page);
    assert.ok(sideways <= 0, `the page scrolls sideways by ${sideways} px`);
    return page;
  },

  async "words: plurals, the direction note, the character shown, a long ID as written"() {
    const page = await openPage();
    await setEditor(page, "NAME a\nLABEL caf\u00e9\nEND\n");
    assert.equal(await statusAfter(page, () => page.click("#make-dump"), "text"),
      "Text converted to a dump, without 1 skipped line.");
    assert.deepEqual(await messageItems(page), ["line 2: Found invalid character [\u00e9, U+00E9]. Skipping line."]);
    // The tool's own words stay with the message.
    assert.equal(await page.$eval("#messages li", (item) => item.dataset.said),
      "Found invalid character [\uf7a9]. Skipping line.");
    await statusAfter(page, () => page.click("#midi-connect"), "midi");
    page.once("dialog", (dialog) => { page.dialogs.push(dialog.message()); dialog.dismiss(); });
    assert.equal(await statusAfter(page, () => page.click("#send"), "midi"), "Nothing sent.");
    assert.match(page.dialogs.at(-1), /^1 line of the text was skipped \(see the messages\)/);
    // The note on the direction is told quietly and not counted as a warning.
    assert.equal(await openFile(page, "small.txt", Buffer.from("NAME a\n")), "small.txt: text converted to a dump.");
    const note = await page.$eval("#messages li", (item) => ({ text: item.textContent, note: item.className,
      color: getComputedStyle(item).color, warning: getComputedStyle(item.parentElement).color }));
    assert.equal(note.text, "First byte is no SysEx start - using text to SysEx conversion.");
    assert.notEqual(note.color, note.warning);
    // A generated-by line's IDs as written, however long.
    await openFile(page, "long.txt",
      Buffer.from("# Generated by Dumpline. Input was DeviceID 99999999999999999999, ModelID 007\n\nNAME a\n"));
    assert.deepEqual(await page.evaluate(() => [document.getElementById("device").value,
      document.getElementById("model").value]), ["99999999999999999999", "7"]);
    // One past a byte is no ID either: no dump is made of it, as none is of the fields.
    assert.equal(await openFile(page, "wide.txt",
      Buffer.from("# Generated by Dumpline. Input was DeviceID 300, ModelID 7\n\nNAME a\n")),
    "wide.txt was opened, but no dump made of it: the IDs are no numbers from 0 to 255.");
    return page;
  },

  async "search finds the next match past the selection, from the start again, by Enter and by its button"() {
    const page = await openPage();
    await setEditor(page, "KNOB 1\nPAD 2\nknob 3\nEND knob\n");
    await page.$eval("#text", (element) => {
      element.editor.view.focus();
      element.editor.view.dispatch({ selection: { anchor: 2 } });
    });
    await page.keyboard.down("Control");
    await page.keyboard.press("f");
    await page.keyboard.up("Control");
    await page.keyboard.type("KNOB");
    const selection = () => page.$eval("#text", (element) => {
      const { main } = element.editor.view.state.selection;
      return [main.from, main.to];
    });
    const next = async (how) => {
      const before = await selection();
      await how();
      await page.waitForFunction((was) => {
        const { main } = document.getElementById("text").editor.view.state.selection;
        return main.from !== was[0] || main.to !== was[1];
      }, { timeout: 10_000 }, before);
      return selection();
    };
    const enter = () => page.keyboard.press("Enter");
    assert.deepEqual(await next(enter), [13, 17]);  // letters of either case
    assert.deepEqual(await next(enter), [24, 28]);
    assert.deepEqual(await next(enter), [0, 4]);  // from the start again
    assert.deepEqual(await next(() => page.$eval("#text", (element) =>
      element.shadowRoot.querySelector(".cm-search button[name=next]").click())), [13, 17]);
    // In view, and the page is told where.
    assert.ok(await page.$eval("#text", (element) => element.shadowRoot.querySelector(".cm-searchMatch-selected") !== null));
    return page;
  },

  async "the served page opened from disk converts in Firefox"() {
    const page = await openPage("real", `file://${path.join(path.resolve(options.site), "index.html")}`);
    assert.match(await openFile(page, "preset.syx", exampleDump), /dump converted to text/);
    assert.deepEqual(Buffer.from(await editorBytes(page)), exampleText);
    assert.equal(await page.$eval("#from-disk", (p) => p.hidden), true);
    // Firefox's own refusal to load the manifest from disk is no fault of the page.
    page.problems = page.problems.filter((problem) => !/manifest/i.test(problem));
    return page;
  },
};
Object.assign(tests, Object.fromEntries(Object.entries(lookAndWords)
  .filter(([name]) => !name.endsWith("in Firefox"))));
// Of these, in Firefox too.
const LOOK_IN_FIREFOX = ["a narrow screen scrolls only up and down, and no empty band stands above the editor",
  "on a phone the compare's first column breaks no word, and the page does not scroll sideways",
  "the editor draws its scrollbars dark in the dark", "the served page opened from disk converts in Firefox"];

// ---- end of the look and the words ----

// In Firefox: the byte identity with the console, and a round trip through
// Firefox's own MIDI stack, whose test device sends back what it is sent.
const IN_FIREFOX = new Set([
  "the example dump gives the console tool's text",
  "an edited text gives the console tool's dump, with the IDs of its first line",
  "letters reach the tool as UTF-8 bytes and are never changed",
  "bytes a text area cannot hold are shown as marks and kept",
  "every file of the end-to-end cases gives the console's bytes and messages",
  "undo and redo of an open bring back the document's name, line end and IDs with its text",
  "a file dropped on the text opens and is not pasted; text dragged within it moves",
  "several files or a folder dropped are said plainly, the first file opened",
  "an ID corrected after a typing slip brings the dump back without an edit of the text",
  "a text cut short keeps its mark when its dump is made, until it is edited",
  "a compare pairs a changed line with the line most like it, and says what it compared",
  "a letter beyond ASCII is marked only where it skips the line, not in a comment",
  "counts of one say one: MIDI ports, a receive, a send, a compare",
]);

const firefoxTests = {
  async "Firefox's test MIDI device gives back what is sent: identical, then one byte changed and marked"() {
    const page = await openPage("real");
    await openFile(page, "preset.syx", exampleDump);
    assert.match(await statusAfter(page, () => page.click("#midi-connect"), "midi"), /^MIDI ready/);
    const choose = (select, prefix) => page.$eval(select, (element, start) => {
      element.value = [...element.options].find((o) => o.textContent.startsWith(start)).value;
    }, prefix);
    await choose("#midi-input", "Test Control MIDI Device");
    await choose("#midi-output", "Test Control MIDI Device");
    await page.$eval("#pause", (input) => { input.value = "2"; });
    await page.$eval("#silence", (input) => { input.value = "1000"; });
    // Every message the page hands to a port, counted.
    await page.evaluate(() => {
      const send = MIDIOutput.prototype.send;
      window.handedOver = 0;
      MIDIOutput.prototype.send = function counted(...args) {
        window.handedOver++;
        return send.apply(this, args);
      };
    });
    const roundTrip = async () => {
      await page.evaluate(() => { window.handedOver = 0; });
      await page.$eval("#comparison", (view) => view.replaceChildren());
      await page.click("#receive-compare");
      await page.click("#send");
      await page.waitForFunction(() => /^Sent (\d+) of \1 messages\.$/.test(document.getElementById("midi-status").textContent),
        { timeout: 30_000 });
      // Every message leaves with the send itself: nothing sent after it lets a held one through.
      await page.waitForFunction(() => document.getElementById("comparison-summary"), { timeout: 30_000 });
      assert.equal(await page.evaluate(() => window.handedOver), 24);
      return page.$eval("#comparison-summary", (p) => p.textContent);
    };
    assert.equal(await roundTrip(), "Identical: the dump received holds the 24 messages of the text.");
    // One byte changed on the way, by the test: message 2's last letter.
    await page.evaluate(() => {
      const send = MIDIOutput.prototype.send;
      let count = 0;
      MIDIOutput.prototype.send = function changed(data, time) {
        const bytes = Array.from(data);
        if (bytes[0] === 0xf0 && ++count === 2) bytes[bytes.length - 2] = 0x34;
        return send.call(this, bytes, time);
      };
    });
    assert.equal(await roundTrip(), "Different from the text: 1 changed (24 messages in the text, 24 received).");
    assert.deepEqual(await page.$$eval("#differences td mark", (marks) => marks.map((m) => m.textContent)),
      ["3", "4"]);
    return page;
  },
};

const chosen = firefox
  ? { ...Object.fromEntries(Object.entries(tests).filter(([name]) => IN_FIREFOX.has(name))), ...firefoxTests,
    ...Object.fromEntries(LOOK_IN_FIREFOX.map((name) => [name, lookAndWords[name]])) }
  : tests;

let failed = 0;
let passed = 0;
try {
  for (const [name, test] of Object.entries(chosen)) {
    if (options.only && !options.only.some((words) => name.includes(words))) continue;
    try {
      const page = await test();
      if (page) {
        assert.deepEqual(page.problems, [], "errors in the page");
        if (name === "messages stand beside the lines they refer to" && options.screenshot && !firefox) {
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
  fs.rmSync(given, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
