#!/usr/bin/env node
// The page's library in Debian's headless Chromium (or Firefox ESR with
// --firefox): backing up presets from a stand-in device, the library after
// a reload, search, duplicates, rename, delete and undo, comparing, sending,
// and the ZIP round trip. The stand-in MIDIAccess is named so; it answers a
// request for preset n with a dump that names n, as a test tells it to.
//   node tests/web/library_browser_test.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --source . [--screenshot library.png]

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";
import { messagesOf, serve } from "./harness.mjs";

const { values: options } = parseArgs({
  options: {
    site: { type: "string" },
    chromium: { type: "string" },
    firefox: { type: "string" },
    source: { type: "string" },
    screenshot: { type: "string" },
  },
});
const exampleDump = fs.readFileSync(path.join(options.source, "examples", "preset.syx"));

// The example dump with its first name letter changed: another preset.
function variant(letter) {
  const copy = Buffer.from(exampleDump);
  const at = copy.indexOf("Night");
  assert.ok(at > 0, "the example names its preset");
  copy[at] = letter.charCodeAt(0);
  return copy;
}

// The stand-in MIDIAccess: its output records what the page sends; a request
// F0 00 20 32 00 15 30 n F7 is answered on its input by the dump that
// window.standInAnswers[n] holds (arrays of messages), window.standInDelays[n]
// or else window.standInDelay ms later, in pieces; a preset without one is
// not answered. As a device does, it answers one request at a time in the
// order they came: an answer starts once the one before it has ended.
function installDeviceStandIn() {
  const input = { id: "stand-in-in", name: "Stand-in input (test)", type: "input", state: "connected",
    onmidimessage: null };
  window.standInAnswers = {};
  window.standInDelay = 20;
  window.standInDelays = {};
  let answered = Promise.resolve();
  const output = { id: "stand-in-out", name: "Stand-in output (test)", type: "output", state: "connected",
    sent: [],
    send(data) {
      const bytes = Array.from(data);
      this.sent.push(bytes);
      const isRequest = bytes.length === 9 && bytes[0] === 0xf0 && bytes[6] === 0x30;
      const answer = isRequest ? window.standInAnswers[bytes[7]] : null;
      if (!answer) return;
      // A device's bytes come when they come: timed by messages, which a tab
      // in the background does not hold back as it holds its timers.
      const after = (ms) => new Promise((resolve) => {
        const due = performance.now() + ms;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          if (performance.now() < due) {
            channel.port2.postMessage(null);
            return;
          }
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
      });
      const due = after(window.standInDelays[bytes[7]] ?? window.standInDelay);
      answered = Promise.all([answered, due]).then(async () => {
        for (const message of answer) {
          const cut = Math.floor(message.length / 2);
          input.onmidimessage?.({ data: Uint8Array.from(message.slice(0, cut)) });
          input.onmidimessage?.({ data: Uint8Array.from(message.slice(cut)) });
          await after(1);
        }
      });
    },
    clear() {} };
  const access = { inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]),
    onstatechange: null };
  // Unplugging the input, and plugging it in again, as the browser tells it.
  const plug = (state) => {
    input.state = state;
    access.onstatechange?.({ port: input });
  };
  window.midiStandIn = { output, unplug: () => plug("disconnected"), plugIn: () => plug("connected") };
  Navigator.prototype.requestMIDIAccess = async () => access;
}

const server = await serve(path.resolve(options.site));
const address = `http://127.0.0.1:${server.address().port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-library-"));
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-library-downloads-"));
const given = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-library-given-"));
const firefox = options.firefox !== undefined;
// Firefox with the test's preferences, and `extra` ones (a Firefox of its own for a test that needs them).
const launchFirefox = (extra = {}) => puppeteer.launch({
  browser: "firefox", executablePath: options.firefox, headless: true,
  extraPrefsFirefox: {
    "dom.webmidi.enabled": true, "midi.testing": true, "midi.prompt.testing": true,
    "media.navigator.permission.disabled": true, "dom.webmidi.gated": false,
    "browser.download.folderList": 2, "browser.download.dir": downloads,
    "browser.download.useDownloadDir": true, "browser.download.always_ask_before_handling_new_types": false,
    "browser.helperApps.neverAsk.saveToDisk": "application/zip,application/octet-stream",
    ...extra,
  },
});
const browser = firefox
  ? await launchFirefox()
  : await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${profile}`],
  });

// A fresh page with the stand-in (or, with `midi` "real", the browser's own
// MIDI) and an empty library; script errors fail the test. `within` is the
// browser (or browser context) to open it in; without `wait`, it is given
// as soon as it has loaded, its library opened or not; `prepare(page)` is
// run before the page loads.
async function openPage({ midi = "stand-in", before = null, keep = false, bypassCSP = false, within = browser,
  wait = true, prepare = null } = {}) {
  const page = await within.newPage();
  // For axe-core, which the page's policy would refuse.
  if (bypassCSP) await page.setBypassCSP(true);
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") page.problems.push(message.text());
  });
  page.on("dialog", (dialog) => dialog.accept());
  if (midi !== "real") await page.evaluateOnNewDocument(installDeviceStandIn);
  if (before) await page.evaluateOnNewDocument(before);
  if (!firefox) {
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  }
  if (prepare) await prepare(page);
  await page.goto(address, { waitUntil: "load" });
  if (!wait) return page;
  if (!before) await page.waitForFunction(() => document.getElementById("library").library?.() !== null, POLL);
  if (!keep && !before) await emptyLibrary(page);
  return page;
}

// Every test starts with an empty library: all tabs of the page share one.
async function emptyLibrary(page) {
  await page.evaluate(async () => {
    const section = document.getElementById("library");
    const library = section.library();
    for (const entry of await library.list()) await library.remove(entry.id);
    await section.reload();
  });
}

// The status of `id` once `action` has set it anew (and it is no "...ing" line).
async function statusAfter(page, id, action) {
  await page.$eval(`#${id}`, (status) => { status.textContent = ""; });
  await action();
  await page.waitForFunction((selector) => {
    const text = document.getElementById(selector).textContent;
    return text !== "" && !/^(Converting|Backing up|Request sent|Waiting for the dump)/.test(text);
  }, { ...POLL, timeout: 60_000 }, id);
  return page.$eval(`#${id}`, (status) => status.textContent);
}

async function openFile(page, name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(given, "f-")), name);
  fs.writeFileSync(file, bytes);
  return statusAfter(page, "file-status", async () => (await page.$("#file")).uploadFile(file));
}

const rowNames = (page) => page.$$eval("#library-list li .name", (names) => names.map((n) => n.textContent));

// Chooses the entries named `names` in the list, and only those, by a click on each row that differs.
async function choose(page, ...names) {
  const left = await page.evaluate((wanted) => {
    // A click draws the rows anew: each is looked for again.
    const differs = (row) => (row.getAttribute("aria-selected") === "true") !==
      wanted.includes(row.querySelector(".name").textContent);
    for (let clicks = 0; clicks < 100; clicks++) {
      const row = [...document.querySelectorAll("#library-list li")].find(differs);
      if (!row) return 0;
      row.click();
    }
    return [...document.querySelectorAll("#library-list li")].filter(differs).length;
  }, names);
  assert.equal(left, 0, "rows that a click did not choose");
}

// The library's entries as the store holds them: name and bytes.
const stored = (page) => page.evaluate(async () => {
  const library = document.getElementById("library").library();
  const all = [];
  for (const entry of await library.list()) {
    const got = await library.get(entry.id);
    all.push({ name: entry.name, bytes: Array.from(got.bytes), tags: entry.tags });
  }
  return all;
});

async function connect(page) {
  await statusAfter(page, "midi-status", () => page.click("#midi-connect"));
}

async function setFields(page, values) {
  for (const [id, value] of Object.entries(values)) {
    await page.$eval(`#${id}`, (input, v) => { input.value = v; input.dispatchEvent(new Event("input")); }, value);
  }
}

async function download(page, id) {
  const name = await page.$eval(`#${id}`, (link) => link.download);
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await page.click(`#${id}`);
  let size = -1;
  for (let i = 0; i < 400; i++) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    const partial = fs.readdirSync(downloads).some((n) => n.startsWith(name) && n !== name);
    if (!fs.existsSync(file) || partial) continue;
    const now = fs.statSync(file).size;
    if (now === size && now > 0) break;
    size = now;
  }
  return { name, bytes: fs.readFileSync(file) };
}

// The names of the files in a ZIP, from its central directory.
function zipNames(zip) {
  const names = [];
  for (let at = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06])), k = zip.readUInt32LE(at + 16), n = zip.readUInt16LE(at + 10);
    n > 0; n--) {
    const length = zip.readUInt16LE(k + 28);
    names.push(zip.toString("utf8", k + 46, k + 46 + length));
    k += 46 + length + zip.readUInt16LE(k + 30) + zip.readUInt16LE(k + 32);
  }
  return names;
}

// A ZIP of `files` ([name, bytes, claimed]) as a plain tool writes it: each
// file's sizes in its header; `deflate` deflates them. `claimed` is the size
// its headers claim, where it lies. Returns the ZIP and where each file's data starts.
function handMadeZip(files, { deflate = false } = {}) {
  const pieces = [];
  const records = [];
  const starts = [];
  let offset = 0;
  for (const [name, bytes, claimed, packedGiven] of files) {
    const packed = packedGiven ?? (deflate ? zlib.deflateRawSync(bytes) : bytes);
    const fields = Buffer.alloc(26);
    fields.writeUInt16LE(20, 0);
    fields.writeUInt16LE(deflate ? 8 : 0, 4);
    fields.writeUInt32LE(bytes ? zlib.crc32(bytes) : 0, 10);
    fields.writeUInt32LE(packed.length, 14);
    fields.writeUInt32LE(claimed ?? bytes.length, 18);
    fields.writeUInt16LE(Buffer.byteLength(name), 22);
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4]), fields, Buffer.from(name)]);
    const central = Buffer.concat([Buffer.from([0x50, 0x4b, 1, 2, 20, 0]), fields, Buffer.alloc(14), Buffer.from(name)]);
    central.writeUInt32LE(offset, 42);
    records.push(central);
    starts.push(offset + local.length);
    pieces.push(local, packed);
    offset += local.length + packed.length;
  }
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(records.length, 8);
  end.writeUInt16LE(records.length, 10);
  end.writeUInt32LE(records.reduce((n, r) => n + r.length, 0), 12);
  end.writeUInt32LE(offset, 16);
  return { zip: Buffer.concat([...pieces, ...records, end]), starts };
}

// The ZIP `zip` without its list of entries: the ZIP a user would make of the files.
function withoutList(zip) {
  const folder = fs.mkdtempSync(path.join(given, "strip-"));
  fs.writeFileSync(path.join(folder, "in.zip"), zip);
  execFileSync("python3", ["-c", "import sys, zipfile\nsource = zipfile.ZipFile(sys.argv[1])\n" +
    "with zipfile.ZipFile(sys.argv[2], 'w') as made:\n    for info in source.infolist():\n" +
    "        if info.filename != 'dumpline-library.json': made.writestr(info, source.read(info))",
  path.join(folder, "in.zip"), path.join(folder, "out.zip")]);
  return fs.readFileSync(path.join(folder, "out.zip"));
}

async function uploadAs(page, name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(given, "up-")), name);
  fs.writeFileSync(file, bytes);
  return statusAfter(page, "library-status", async () => (await page.$("#library-import")).uploadFile(file));
}

// Background tabs run no animation frames: the waits poll.
const POLL = { polling: 50 };

const REQUEST = "F0 00 20 32 00 15 30 {n} F7";
const answerFor = (dump) => messagesOf(dump).map((m) => Array.from(m));

// A dump of 8 KB (32 messages of 256 bytes) of data that `n` seeds: no two
// alike, and none that the browser's storage can compress. (With its text,
// its record stays under the 64 KB from which Chromium keeps a record as a
// file, counted against the quota only later.)
function bigDump(n) {
  const dump = Buffer.alloc(32 * 256);
  let seed = n + 1;
  for (let block = 0; block < 32; block++) {
    const at = block * 256;
    dump.set([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, block >> 7, block & 0x7f], at);
    for (let k = 9; k < 255; k++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      dump[at + k] = (seed >> 16) & 0x7f;
    }
    dump[at + 255] = 0xf7;
  }
  return dump;
}

// A page whose storage holds a few MB at most: in Chromium the page's quota
// set by the DevTools protocol, in Firefox a Firefox of its own with a fixed
// limit of 4 MB for all temporary storage. `release()` ends it. `tighten()`
// (Chromium only) leaves the page no room at all. Chromium takes a quota set
// so only when it opens the origin's databases anew: it is set before the
// page loads, once the earlier tests' pages have let them go (Chromium keeps
// them open two seconds after the last connection closes).
async function limitedStorage() {
  if (firefox) {
    const limited = await launchFirefox({ "dom.quotaManager.temporaryStorage.fixedLimit": 4096 });
    const page = await openPage({ within: limited });
    return { page, release: () => limited.close(), tighten: async () => {} };
  }
  const origin = address.slice(0, -1);
  let setQuota = null;
  const page = await openPage({ prepare: async (fresh) => {
    const session = await fresh.createCDPSession();
    setQuota = (quotaSize) => session.send("Storage.overrideQuotaForOrigin", { origin, quotaSize });
    const { usage } = await session.send("Storage.getUsageAndQuota", { origin });
    await setQuota(usage + 3_000_000);
    await new Promise((resolve) => setTimeout(resolve, 3000));
  } });
  return { page, release: () => setQuota(undefined), tighten: () => setQuota(1) };
}

const FULL_WORDS = "the browser refused to keep more (its storage for this page is full)";

// A second page of the same origin that runs none of the page's scripts (its
// icon), for a test to open the library's database from as another version
// of the page would.
async function sameOrigin() {
  const page = await browser.newPage();
  await page.goto(`${address}icon.svg`);
  return page;
}


// Drops the folder `folder` of the disk on the library: in Chromium the
// folder itself, dropped by the browser; Firefox drops no folder that a test
// makes, so there its entries stand in, read from the disk as the browser
// gives them (a reader that hands them over a batch at a time).
async function dropFolder(page, folder) {
  if (!firefox) {
    const { x, y } = await page.$eval("#library-heading", (heading) => {
      heading.scrollIntoView({ block: "center" });
      const box = heading.getBoundingClientRect();
      return { x: box.left + 10, y: box.top + box.height / 2 };
    });
    const session = await page.createCDPSession();
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await session.send("Input.dispatchDragEvent", { type, x, y, data: { items: [], files: [folder],
        dragOperationsMask: 1 } });
    }
    return;
  }
  const walk = (at, full) => fs.readdirSync(at, { withFileTypes: true }).map((item) => (item.isDirectory()
    ? { folder: `${full}/${item.name}`, children: walk(path.join(at, item.name), `${full}/${item.name}`) }
    : { file: `${full}/${item.name}`, bytes: Array.from(fs.readFileSync(path.join(at, item.name))) }));
  await page.$eval("#library-heading", (heading, tree) => {
    const entryOf = (item) => (item.file ? { isFile: true, isDirectory: false, fullPath: item.file,
      file: (ok) => setTimeout(() => ok(new File([Uint8Array.from(item.bytes)], item.file.split("/").pop()))) }
      : { isFile: false, isDirectory: true, fullPath: item.folder, createReader() {
        let k = 0;
        return { readEntries: (ok) => setTimeout(() => ok(item.children.slice(k, k += 1).map(entryOf))) };
      } });
    const event = new DragEvent("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { items: [{ kind: "file", webkitGetAsEntry: () => entryOf(tree) }],
      files: [] } });
    heading.dispatchEvent(event);
  }, { folder: `/${path.basename(folder)}`, children: walk(folder, `/${path.basename(folder)}`) });
}

// ---- The library kept in a folder ----

// The folder the page is handed when it asks the user for one: a folder of
// the origin's private file system (navigator.storage.getDirectory()), the
// same kind of handle as a folder of the disk. Headless Chromium grants a
// folder of the disk dropped on the page no writing: it asks the user, who
// is not there.
const FOLDER = "library-folder";
function folderPicker() {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory())
    .getDirectoryHandle("library-folder", { create: true });
}

// The files of the page's folder: { path: Buffer }, with the folders' paths.
async function folderFiles(page) {
  const files = await page.evaluate(async (name) => {
    const all = {};
    const walk = async (folder, prefix) => {
      for await (const [child, handle] of folder.entries()) {
        if (handle.kind === "directory") await walk(handle, `${prefix}${child}/`);
        else all[`${prefix}${child}`] = Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
      }
    };
    await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true }), "");
    return all;
  }, FOLDER);
  return Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes)]).sort());
}

// Changes the page's folder as git, the console tool or a person would:
// `files` { path: bytes, or null to remove it }; `fresh` empties it first.
async function changeFolder(page, files, { fresh = false } = {}) {
  await page.evaluate(async (name, changes, empty) => {
    const root = await navigator.storage.getDirectory();
    if (empty) await root.removeEntry(name, { recursive: true }).catch(() => {});
    const top = await root.getDirectoryHandle(name, { create: true });
    for (const [path, bytes] of Object.entries(changes)) {
      const parts = path.split("/");
      let folder = top;
      for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
      if (bytes === null) {
        await folder.removeEntry(parts.at(-1)).catch(() => {});
        continue;
      }
      const writable = await (await folder.getFileHandle(parts.at(-1), { create: true })).createWritable();
      await writable.write(Uint8Array.from(bytes));
      await writable.close();
    }
  }, FOLDER, Object.fromEntries(Object.entries(files).map(([k, v]) => [k, v === null ? null : Array.from(v)])), fresh);
}

// The page's sync with its folder, once it is over.
const folderSynced = (page) => page.evaluate(() => document.getElementById("library").syncFolder());

// The console tool's text of the example dump, as the folder's NAME.txt must hold it.
const exampleText = fs.readFileSync(path.join(options.source, "tests", "end_to_end", "cases", "example_dump_to_text",
  "expected", "files", "preset.txt"));
// Files of the user's in the folder, which the page must never touch.
const USERS_FILES = { "README.md": Buffer.from("# Presets\n"), ".git/HEAD": Buffer.from("ref: refs/heads/main\n"),
  ".gitattributes": Buffer.from("*.syx diff=dumpline\n"), "notes.txt": Buffer.from("my notes\n") };
const listOf = (files) => JSON.parse(files["dumpline-library.json"].toString()).entries;

// A page that keeps its library in a fresh folder holding the user's files; `after(page)` leaves it.
async function folderPage() {
  const page = await openPage({ prepare: (fresh) => fresh.evaluateOnNewDocument(folderPicker) });
  await changeFolder(page, USERS_FILES, { fresh: true });
  return page;
}
async function leaveFolder(page) {
  if (await page.$eval("#library-folder-leave", (button) => button.hidden)) return;
  assert.match(await statusAfter(page, "library-status", () => page.click("#library-folder-leave")),
    /^The library is kept in this browser only now, with all its entries\. The folder "library-folder" is left as it is/);
}
const keptWords = 'The library is kept in the folder "library-folder" now.';
async function chooseFolder(page) {
  await page.click("#library-folder-choose");
  await page.waitForFunction((words) => document.getElementById("library-status").textContent.startsWith(words),
    POLL, keptWords);
  await folderSynced(page);
  return page.$eval("#library-status", (status) => status.textContent);
}

const tests = {
  async "a range is backed up from a stand-in device, the silent ones retried, and kept after a reload"() {
    let page = await openPage();
    const dumps = { 3: variant("A"), 4: variant("B"), 6: variant("D") };
    await page.evaluate((answers) => { Object.assign(window.standInAnswers, answers); },
      Object.fromEntries(Object.entries(dumps).map(([n, d]) => [n, answerFor(d)])));
    await connect(page);
    await setFields(page, { request: REQUEST, silence: "150", pause: "5", "backup-from": "3", "backup-to": "6",
      "backup-timeout": "300", "backup-name": "{n} {name}", "backup-expression": "^NAME (.*)" });
    const status = await statusAfter(page, "backup-status", () => page.click("#backup-start"));
    assert.equal(status, "Backed up 3 of 4 presets. No answer from 5: Retry asks them again.");
    const requested = await page.evaluate(() => window.midiStandIn.output.sent.map((s) => s[7]));
    assert.deepEqual(requested, [3, 4, 5, 6]);
    assert.deepEqual(await rowNames(page), ["3 Aight Drive", "4 Bight Drive", "6 Dight Drive"]);
    assert.deepEqual((await stored(page)).map((e) => Buffer.from(e.bytes)), [dumps[3], dumps[4], dumps[6]]);
    // The device answers 5 now; the retry asks for it alone.
    await page.evaluate((answer) => { window.standInAnswers[5] = answer; }, answerFor(variant("C")));
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-retry")),
      "Backed up 1 of 1 preset.");
    assert.equal(await page.$eval("#backup-retry", (b) => b.hidden), true);
    // A second backup of the same presets adds nothing: the same bytes are kept once.
    await setFields(page, { "backup-from": "3", "backup-to": "4" });
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Backed up 2 of 2 presets. Already in the library, kept once: 3 (as \"3 Aight Drive\"), 4 (as \"4 Bight Drive\").");
    await page.close();
    page = await openPage({ keep: true });
    await page.waitForFunction(() => document.querySelectorAll("#library-list li").length === 4, POLL);
    assert.deepEqual(await rowNames(page), ["3 Aight Drive", "4 Bight Drive", "5 Cight Drive", "6 Dight Drive"]);
    assert.match(await page.$eval("#library-count", (p) => p.textContent), /^4 entries; 0 chosen\.$/);
    // A search as the page opens finds by the words of the texts kept (MOMENTARY is in no name).
    await setFields(page, { "library-search": "momentary dight" });
    await page.waitForFunction(() => / found of /.test(document.getElementById("library-count").textContent), POLL);
    assert.deepEqual(await rowNames(page), ["6 Dight Drive"]);
    return page;
  },

  async "Stop ends a backup, which holds the input meanwhile; a request without {n} is refused"() {
    const page = await openPage();
    await page.evaluate((answer) => {
      for (let n = 0; n < 128; n++) window.standInAnswers[n] = answer;
      window.standInDelay = 100;
    }, answerFor(exampleDump));
    await connect(page);
    await setFields(page, { request: "F0 00 20 32 00 15 30 05 F7" });
    assert.match(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      /^Nothing backed up: the request of the MIDI section must be one that holds \{n\} or \{nn\}\.$/);
    await setFields(page, { request: REQUEST, silence: "200", pause: "5", "backup-from": "0", "backup-to": "127" });
    await page.click("#backup-start");
    await page.waitForFunction(() => /^2 of 128/.test(document.getElementById("library-progress-text").textContent), POLL);
    // The input is the backup's: the MIDI section's Receive waits for it, and is free after.
    const receiveFree = () => page.$eval("#receive", (button) => !button.disabled);
    assert.equal(await receiveFree(), false);
    const status = await statusAfter(page, "backup-status", () => page.click("#library-stop"));
    assert.match(status, /^Stopped: backed up [23] of 128 presets\. 12[56] not asked\./);
    assert.equal(await receiveFree(), true);
    const asked = await page.evaluate(() => window.midiStandIn.output.sent.length);
    assert.ok(asked <= 3, `${asked} requests sent`);
    return page;
  },

  async "a late answer is never glued into the next preset's entry: left out and said, or kept as that preset's"() {
    const page = await openPage();
    // Presets 0 to 9, each its own dump (A to J for N in its name); 4 answers 650 ms after its request.
    const dumps = Object.fromEntries([...Array(10).keys()].map((n) => [n, variant(String.fromCharCode(65 + n))]));
    await page.evaluate((answers) => {
      Object.assign(window.standInAnswers, answers);
      window.standInDelays[4] = 650;
    }, Object.fromEntries(Object.entries(dumps).map(([n, d]) => [n, answerFor(d)])));
    await connect(page);
    await setFields(page, { request: REQUEST, silence: "100", pause: "20", "backup-from": "0", "backup-to": "9",
      "backup-timeout": "500" });
    // The late answer comes in the wait for 5's, ahead of it: left out, and 5's kept alone.
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Backed up 9 of 10 presets. No answer from 4: Retry asks them again. Bytes came after the answer or its " +
      "time-out for 4 and were left out.");
    const alone = (entries) => entries.map((e) => [e.name, Buffer.from(e.bytes)]);
    const expected = (numbers) => numbers.map((n) => [`Preset ${n}`, dumps[n]]);
    assert.deepEqual(alone(await stored(page)), expected([0, 1, 2, 3, 5, 6, 7, 8, 9]));
    // A pause longer than the delay past the time-out: the late answer comes before the next request, and is 4's.
    await emptyLibrary(page);
    await setFields(page, { pause: "300" });
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Backed up 10 of 10 presets. Answered after the time-out, kept all the same: 4.");
    assert.deepEqual(alone(await stored(page)), expected([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]));
    return page;
  },

  async "an answer with another device's IDs is said, and kept apart or left out as chosen"() {
    const page = await openPage();
    const dumps = Object.fromEntries([...Array(6).keys()].map((n) => [n, variant(String.fromCharCode(65 + n))]));
    // Preset 3 answers as device 5, model 99: bytes 4 and 5 of each message.
    const answers = Object.fromEntries(Object.entries(dumps).map(([n, d]) => [n, answerFor(d)]));
    answers[3] = answers[3].map((message) => [...message.slice(0, 4), 5, 99, ...message.slice(6)]);
    await page.evaluate((given) => { Object.assign(window.standInAnswers, given); }, answers);
    await connect(page);
    await setFields(page, { request: REQUEST, silence: "100", pause: "5", "backup-from": "0", "backup-to": "5",
      "backup-timeout": "500" });
    assert.equal(await page.$eval("#backup-other-device", (select) => select.labels[0].textContent),
      "An answer from another device");
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Backed up 5 of 6 presets. Answered as another device (not device 0, model 21, which the request names): " +
      "3 as device 5, model 99. Kept apart, tagged \"other device\".");
    const kept = await stored(page);
    assert.deepEqual(kept.map((e) => [e.name, e.tags]), [["Preset 0", []], ["Preset 1", []], ["Preset 2", []],
      ["Preset 3 (device 5, model 99)", ["other device"]], ["Preset 4", []], ["Preset 5", []]]);
    assert.deepEqual(Buffer.from(kept[3].bytes), Buffer.from(answers[3].flat()));
    // A search finds it by its tag, and by its IDs.
    await setFields(page, { "library-search": "other device" });
    await page.waitForFunction(() => / found of /.test(document.getElementById("library-count").textContent), POLL);
    assert.deepEqual(await rowNames(page), ["Preset 3 (device 5, model 99)"]);
    await setFields(page, { "library-search": "model 99" });
    assert.deepEqual(await rowNames(page), ["Preset 3 (device 5, model 99)"]);
    await setFields(page, { "library-search": "" });
    // Left out, as chosen from the keyboard.
    await emptyLibrary(page);
    await page.focus("#backup-other-device");
    await page.select("#backup-other-device", "out");
    assert.equal(await page.evaluate(() => document.activeElement.id), "backup-other-device");
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Backed up 5 of 6 presets. Answered as another device (not device 0, model 21, which the request names): " +
      "3 as device 5, model 99. Left out.");
    assert.deepEqual((await stored(page)).map((e) => e.name), ["Preset 0", "Preset 1", "Preset 2", "Preset 4", "Preset 5"]);
    return page;
  },

  async "Add to library, duplicates said, search by a word of the text, rename and tags, delete with undo"() {
    const page = await openPage();
    await openFile(page, "night.syx", exampleDump);
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-add")), "Added \"night\" to the library.");
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-add")),
      "Already in the library as \"night\": the same bytes are kept once.");
    await openFile(page, "other.syx", variant("Q"));
    await statusAfter(page, "library-status", () => page.click("#library-add"));
    assert.deepEqual(await rowNames(page), ["night", "other"]);
    // Found by a word of the text only, and by the name.
    const search = async (query) => {
      await setFields(page, { "library-search": query });
      return rowNames(page);
    };
    assert.deepEqual(await search("qight"), ["other"]);
    assert.deepEqual(await search("NIGHT drive"), ["night"]);
    assert.deepEqual(await search("oth"), ["other"]);
    assert.deepEqual(await search("nowhere"), []);
    assert.match(await page.$eval("#library-count", (p) => p.textContent), /^0 entries found of 2; 0 chosen\.$/);
    await search("");
    await choose(page, "other");
    assert.equal(await page.$eval("#library-name", (input) => input.value), "other");
    await setFields(page, { "library-name": "Quiet Drive", "library-tags": "live, pads" });
    await statusAfter(page, "library-status", () => page.click("#library-rename"));
    assert.deepEqual(await rowNames(page), ["night", "Quiet Drive"]);
    assert.deepEqual(await search("pads"), ["Quiet Drive"]);
    await search("");
    await choose(page, "night", "Quiet Drive");
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-delete")),
      "Deleted 2 entries. Undo brings them back.");
    assert.deepEqual(await rowNames(page), []);
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-undo")), "The 2 entries are back.");
    const back = await stored(page);
    assert.deepEqual(back.map((e) => [e.name, e.tags]), [["night", []], ["Quiet Drive", ["live", "pads"]]]);
    assert.deepEqual(Buffer.from(back[1].bytes), variant("Q"));
    return page;
  },

  async "an entry opened, edited and saved back is a new version, the old one kept"() {
    const page = await openPage();
    await openFile(page, "night.syx", exampleDump);
    await statusAfter(page, "library-status", () => page.click("#library-add"));
    await page.$eval("#file-status", (s) => { s.textContent = ""; });
    await choose(page, "night");
    await statusAfter(page, "library-status", () => page.click("#library-open"));
    const text = await page.$eval("#text", (element) => element.editor.text());
    await page.$eval("#text", (element, value) => {
      const { view } = element.editor;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value }, userEvent: "input.paste" });
    }, text.replace("Night", "Might"));
    assert.match(await statusAfter(page, "library-status", () => page.click("#library-save-version")),
      /^Saved as version 2 of "night"; the earlier 1 version kept\.$/);
    const versions = await page.evaluate(async () => {
      const library = document.getElementById("library").library();
      const [entry] = await library.list();
      return { now: Array.from((await library.get(entry.id)).bytes),
        old: (await library.versions(entry.id)).map((v) => Array.from(v.bytes)) };
    });
    assert.deepEqual(versions.old.map((b) => Buffer.from(b)), [exampleDump]);
    assert.deepEqual(Buffer.from(versions.now), variant("M"));
    // Another file opened, by a drop as by the chooser, is no version of the entry.
    const offered = () => page.$eval("#library-save-version", (button) => !button.hidden);
    assert.equal(await offered(), true);
    await statusAfter(page, "file-status", () => page.evaluate((bytes) => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(bytes)], "dropped.syx"));
      document.getElementById("text").dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true,
        dataTransfer: files }));
    }, [...variant("D")]));
    assert.equal(await offered(), false);
    await choose(page, "night");
    await statusAfter(page, "library-status", () => page.click("#library-open"));
    assert.equal(await offered(), true);
    await openFile(page, "other.syx", variant("O"));
    assert.equal(await offered(), false);
    return page;
  },

  async "two entries compared message by message, and one sent paced"() {
    const page = await openPage();
    for (const [name, dump] of [["first.syx", exampleDump], ["second.syx", variant("R")]]) {
      await openFile(page, name, dump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
    }
    await choose(page, "first", "second");
    assert.equal(await page.$eval("#library-compare", (b) => b.textContent), "Compare the two chosen");
    const summary = await statusAfter(page, "library-status", () => page.click("#library-compare"));
    assert.match(summary, /^"first" and "second" differ: 1 changed \(of 24 and 24 messages\)\.$/);
    assert.deepEqual(await page.$$eval("#library-comparison td mark", (marks) => marks.map((m) => m.textContent)),
      ["N", "R"]);
    await choose(page, "second");
    await connect(page);
    await setFields(page, { pause: "1" });
    const sent = await statusAfter(page, "library-status", () => page.click("#library-send"));
    assert.equal(sent, "Sent \"second\": 24 of 24 messages.");
    const wire = await page.evaluate(() => window.midiStandIn.output.sent);
    assert.deepEqual(wire.map((m) => Buffer.from(m)), messagesOf(variant("R")));
    // A port that fails while sending (as a browser's does once its device is
    // gone) is said, and leaves no task under way: every action works again.
    await page.evaluate(() => {
      window.midiStandIn.output.send = () => { throw new Error("the port is gone"); };
    });
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-send")),
      "Stopped by an error: the port is gone.");
    assert.deepEqual(await page.$$eval(["#library-send", "#library-export-all", "#library-import", "#library-stop"]
      .join(","), (controls) => controls.map((c) => `${c.id} ${c.disabled}`)),
    ["library-send false", "library-export-all false", "library-stop true", "library-import false"]);
    return page;
  },

  async "an entry verified against what the device sends back: the same matches, a change is shown, Stop ends it"() {
    const page = await openPage();
    await openFile(page, "night.syx", exampleDump);
    await statusAfter(page, "library-status", () => page.click("#library-add"));
    await choose(page, "night");
    // Nothing to receive from before the MIDI devices are in use.
    assert.equal(await page.$eval("#library-verify", (b) => b.disabled), true);
    await connect(page);
    assert.equal(await page.$eval("#library-verify", (b) => b.disabled), false);
    await page.evaluate((answer) => { window.standInAnswers[5] = answer; }, answerFor(exampleDump));
    await setFields(page, { request: "F0 00 20 32 00 15 30 05 F7", silence: "150" });
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-verify")),
      "Identical: the dump received holds the 24 messages of \"night\".");
    assert.deepEqual(await page.evaluate(() => window.midiStandIn.output.sent.at(-1)),
      [0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x30, 0x05, 0xf7]);
    // The device holds a changed preset: the message that differs is shown, as the MIDI section shows it.
    await page.evaluate((answer) => { window.standInAnswers[5] = answer; }, answerFor(variant("X")));
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-verify")),
      "Different from \"night\": 1 changed (24 messages in \"night\", 24 received).");
    assert.deepEqual(await page.$$eval("#library-comparison td mark", (marks) => marks.map((m) => m.textContent)),
      ["N", "X"]);
    assert.deepEqual(await page.$$eval("#library-comparison tr", (rows) => rows.slice(1).map((row) => row.className)),
      ["changed"]);
    // A device that sends nothing: one receive at a time, here or in the MIDI section, until Stop.
    await page.evaluate(() => { delete window.standInAnswers[5]; });
    await page.click("#library-verify");
    await page.waitForFunction(() => ["library-verify", "receive", "receive-compare"]
      .every((id) => document.getElementById(id).disabled), POLL);
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-stop")), "Nothing received. Stopped.");
    await page.waitForFunction(() => ["library-verify", "receive"].every((id) => !document.getElementById(id).disabled), POLL);
    await page.click("#receive");
    await page.waitForFunction(() => document.getElementById("library-verify").disabled, POLL);
    await page.click("#stop");
    await page.waitForFunction(() => !document.getElementById("library-verify").disabled, POLL);
    // The input unplugged ends the receive.
    assert.equal(await statusAfter(page, "library-status", async () => {
      await page.click("#library-verify");
      await page.waitForFunction(() => document.getElementById("library-verify").disabled, POLL);
      await page.evaluate(() => window.midiStandIn.unplug());
    }), "Nothing received. Stand-in input (test) was unplugged.");
    assert.equal(await page.$eval("#library-verify", (b) => b.disabled), true);
    await page.evaluate(() => window.midiStandIn.plugIn());
    await page.waitForFunction(() => !document.getElementById("library-verify").disabled, POLL);
    // A request for {n} asks for the preset that the entry was backed up from, and for no other.
    assert.match(await statusAfter(page, "library-status", async () => {
      await setFields(page, { request: REQUEST });
      await page.click("#library-verify");
    }), /^Nothing received: the request holds \{n\} or \{nn\}, and "night" was not backed up by such a number/);
    await page.evaluate((answer) => { window.standInAnswers[7] = answer; }, answerFor(variant("S")));
    await setFields(page, { "backup-from": "7", "backup-to": "7", pause: "5" });
    await statusAfter(page, "backup-status", () => page.click("#backup-start"));
    await choose(page, "Preset 7");
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-verify")),
      "Identical: the dump received holds the 24 messages of \"Preset 7\".");
    assert.deepEqual(await page.evaluate(() => window.midiStandIn.output.sent.at(-1)),
      [0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x30, 0x07, 0xf7]);
    return page;
  },

  async "Export as ZIP and Import round trip byte for byte, with safe names; files and texts import too, a false ZIP is said"() {
    const page = await openPage();
    const dumps = [["a:b|c?.syx", exampleDump], ["CON.syx", variant("S")], ["con.syx", variant("T")]];
    for (const [name, dump] of dumps) {
      await openFile(page, name, dump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
    }
    assert.match(await statusAfter(page, "library-status", () => page.click("#library-export-all")),
      /^The ZIP of the library is ready: 3 dumps with their texts\.$/);
    const { name, bytes: zip } = await download(page, "library-export-link");
    assert.match(name, /^dumpline library \d{4}-\d\d-\d\d\.zip$/);
    // Safe on Windows too, where CON is a device and case does not tell names apart.
    assert.deepEqual(zipNames(zip).sort(), ["CON_.syx", "CON_.txt", "a_b_c_.syx", "a_b_c_.txt",
      "con_ (2).syx", "con_ (2).txt", "dumpline-library.json"]);
    const before = await stored(page);
    await emptyLibrary(page);
    // The same files as a ZIP made by hand, without the library's list: taken by their names.
    const file = path.join(fs.mkdtempSync(path.join(given, "zip-")), name);
    fs.writeFileSync(file, withoutList(zip));
    assert.equal(await statusAfter(page, "library-status", async () => (await page.$("#library-import")).uploadFile(file)),
      "Imported 3 dumps.");
    const after = await stored(page);
    assert.deepEqual(after.map((e) => e.bytes).sort(), before.map((e) => e.bytes).sort());
    // Again: all there already. A text alone makes its dump; a file of another kind is left out.
    const folder = fs.mkdtempSync(path.join(given, "files-"));
    const text = fs.readFileSync(path.join(options.source, "tests", "end_to_end", "cases", "example_dump_to_text",
      "expected", "files", "preset.txt"));
    fs.writeFileSync(path.join(folder, "night.txt"), Buffer.from(text.toString("latin1").replace("Night", "Zight"), "latin1"));
    fs.writeFileSync(path.join(folder, "notes.md"), "hello");
    // A file named as a ZIP that is none is said, not taken for an empty one.
    fs.writeFileSync(path.join(folder, "old backup.zip"), "hello");
    const status = await statusAfter(page, "library-status", async () => (await page.$("#library-import")).uploadFile(
      file, path.join(folder, "night.txt"), path.join(folder, "notes.md"), path.join(folder, "old backup.zip")));
    assert.equal(status, "Imported 1 dump. Already in the library, kept once: a_b_c_, CON_, con_ (2). " +
      "Not read: old backup.zip (the file is no ZIP). Left out (no .syx or .txt): notes.md.");
    const night = (await stored(page)).find((e) => e.name === "night");
    assert.deepEqual(Buffer.from(night.bytes), variant("Z"));
    return page;
  },

  async "Export then Import into a fresh library brings back names, tags, dates, sources and versions; the ZIP passes unzip and Python"() {
    const page = await openPage();
    // Two named bass, names no file name keeps, tags, a backup's source, dates of their own, an earlier version.
    const made = [["a:b?", variant("A")], ["bass", variant("B")], ["bass", variant("C")], ["x.syx", variant("D")],
      ["LPT1", variant("E")], ["CON", variant("F")]];
    await page.evaluate(async (entries, newer) => {
      const library = document.getElementById("library").library();
      for (const [k, [name, bytes]] of entries.entries()) {
        const { entry } = await library.add(Uint8Array.from(bytes), { name, source: k === 1 ? "preset 3 of the device"
          : "the editor", added: Date.UTC(2024, 0, k + 1) });
        if (k === 1) {
          await library.update(entry.id, { tags: ["bass", "live"] });
          await library.saveVersion(entry.id, Uint8Array.from(newer), "", Date.UTC(2024, 5, 1));
        }
      }
      await document.getElementById("library").reload();
    }, made.map(([name, bytes]) => [name, Array.from(bytes)]), Array.from(variant("G")));
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-export-all")),
      "The ZIP of the library is ready: 6 dumps with their texts, 1 earlier version.");
    const { name, bytes: zip } = await download(page, "library-export-link");
    assert.deepEqual(zipNames(zip).sort(), ["CON_.syx", "CON_.txt", "LPT1_.syx", "LPT1_.txt", "a_b_.syx", "a_b_.txt",
      "bass (2).syx", "bass (2).txt", "bass.syx", "bass.txt", "dumpline-library.json", "versions/bass/1.syx",
      "versions/bass/1.txt", "x_syx.syx", "x_syx.txt"]);
    const file = path.join(fs.mkdtempSync(path.join(given, "export-")), name);
    fs.writeFileSync(file, zip);
    assert.doesNotMatch(execFileSync("python3", ["-m", "zipfile", "-t", file], { encoding: "utf8" }), /error|bad/i);
    let unzip = true;
    try {
      execFileSync("unzip", ["-v"], { stdio: "ignore" });
    } catch {
      unzip = false;
    }
    if (unzip) assert.match(execFileSync("unzip", ["-t", file], { encoding: "utf8" }), /No errors detected/);
    // What the store holds, what it was handed, with the versions' bytes and dates.
    const entriesOf = () => page.evaluate(async () => {
      const library = document.getElementById("library").library();
      const all = [];
      for (const entry of await library.list()) {
        const got = await library.get(entry.id);
        const versions = (await library.versions(entry.id)).map((v) => ({ bytes: Array.from(v.bytes), saved: v.saved }));
        all.push({ name: entry.name, tags: entry.tags, added: entry.added, changed: entry.changed, source: entry.source,
          bytes: Array.from(got.bytes), versions });
      }
      return all.sort((a, b) => a.added - b.added);
    });
    const before = await entriesOf();
    assert.deepEqual(before.map((e) => e.name), made.map(([n]) => n));
    await emptyLibrary(page);
    // The items the import hands the store, recorded as they go in.
    await page.evaluate(() => {
      const library = document.getElementById("library").library();
      const addMany = library.addMany.bind(library);
      window.handed = [];
      library.addMany = (items) => {
        window.handed.push(...items.map((item) => ({ name: item.name, tags: item.tags, added: item.added,
          changed: item.changed, source: item.source, bytes: Array.from(item.bytes),
          versions: item.versions.map((v) => ({ bytes: Array.from(v.bytes), saved: v.saved })) })));
        return addMany(items);
      };
    });
    assert.equal(await uploadAs(page, name, zip), "Imported 6 dumps with 1 earlier version.");
    const handed = await page.evaluate(() => window.handed.sort((a, b) => a.added - b.added));
    assert.deepEqual(handed, before);
    // Kept: names, tags, dates added and sources as they were.
    const pick = (e) => [e.name, e.tags, e.added, e.source, e.bytes];
    assert.deepEqual((await entriesOf()).map(pick), before.map(pick));
    return page;
  },

  async "a file that unpacks to 1 GiB is refused by name, whatever its header says, and the rest imported"() {
    const page = await openPage();
    // 1 GiB of zeros deflates to about a megabyte.
    const deflater = zlib.createDeflateRaw({ level: 9 });
    const pieces = [];
    deflater.on("data", (piece) => pieces.push(piece));
    const ended = new Promise((resolve) => deflater.on("end", resolve));
    const zeros = Buffer.alloc(1 << 24);
    for (let k = 0; k < 64; k++) deflater.write(zeros);
    deflater.end();
    await ended;
    const bomb = Buffer.concat(pieces);
    const { zip } = handMadeZip([["huge.syx", null, 1 << 30, bomb], ["liar.syx", null, 3000, bomb],
      ["fine.syx", exampleDump]], { deflate: true });
    assert.ok(zip.length < 3e6, `${zip.length} bytes`);
    assert.equal(await uploadAs(page, "big.zip", zip),
      "Imported 1 dump. Left out: big.zip/huge.syx, big.zip/liar.syx (over 16 MiB, the most one file may hold).");
    assert.deepEqual((await stored(page)).map((e) => [e.name, e.bytes.length]), [["fine", exampleDump.length]]);
    return page;
  },

  async "a ZIP cut in half imports the files before the cut and names the cut"() {
    const page = await openPage();
    const files = "ABCDEFGHIJ".split("").map((letter, k) => [`Preset ${k}.syx`, variant(letter)]);
    const { zip, starts } = handMadeZip(files);
    // Cut in the middle of the sixth file's data.
    const half = zip.subarray(0, starts[5] + 100);
    assert.equal(await uploadAs(page, "half.zip", half),
      "Imported 5 dumps. half.zip is cut off in half.zip/Preset 5.syx: the 5 files before the cut were read.");
    assert.deepEqual((await stored(page)).map((e) => [`${e.name}.syx`, Buffer.from(e.bytes)]), files.slice(0, 5));
    return page;
  },

  async "a .syx of random bytes, a cut one and another maker's are named and left out"() {
    const page = await openPage();
    let seed = 7;
    const random = Buffer.from(Array.from({ length: 3000 }, () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed >> 23;
    }));
    const other = Buffer.from(exampleDump);
    other[3] = 0x33;
    const folder = fs.mkdtempSync(path.join(given, "bad-"));
    const names = [["random.syx", random], ["cut.syx", exampleDump.subarray(0, exampleDump.length - 10)],
      ["other.syx", other], ["good.syx", exampleDump]];
    for (const [name, bytes] of names) fs.writeFileSync(path.join(folder, name), bytes);
    const status = await statusAfter(page, "library-status", async () => (await page.$("#library-import"))
      .uploadFile(...names.map(([name]) => path.join(folder, name))));
    assert.equal(status, "Imported 1 dump. Left out: random.syx, other.syx (no dump of this maker); " +
      "cut.syx (its last message is cut off).");
    assert.deepEqual((await stored(page)).map((e) => e.name), ["good"]);
    return page;
  },

  async "where the browser keeps no folder the section says so, and Import a folder reads an Export unpacked"() {
    const page = await openPage();
    const line = await page.$eval("#library-folder", (p) => p.textContent);
    const choose = await page.$eval("#library-folder-choose", (b) => ({ hidden: b.hidden, text: b.textContent }));
    if (firefox) {
      assert.equal(line, "This browser lets no page keep a folder (Chrome, Edge and the other Chromium browsers do). " +
        "The same layout goes both ways here too: Import a folder reads one into the library (an Export unpacked, or " +
        "a git clone of one), and Export the library writes a ZIP that unpacks to it.");
      assert.equal(choose.hidden, true);
    } else {
      assert.equal(line, "The library is kept in this browser. Keep it in a folder (a git clone, say) to have each " +
        "dump there as a file with its text, laid out as Export lays them out, and what is changed there read back.");
      assert.deepEqual(choose, { hidden: false, text: "Keep the library in a folder" });
    }
    // The ZIP of Export, unpacked to a folder, comes back by a drop of that folder with every name and tag.
    await page.evaluate(async (bytes) => {
      const library = document.getElementById("library").library();
      const { entry } = await library.add(Uint8Array.from(bytes), { name: "Night: Drive?", text: "" });
      await library.update(entry.id, { tags: ["live"] });
      await document.getElementById("library").reload();
    }, Array.from(exampleDump));
    await statusAfter(page, "library-status", () => page.click("#library-export-all"));
    const { bytes: zip } = await download(page, "library-export-link");
    const unpacked = fs.mkdtempSync(path.join(given, "layout-"));
    fs.writeFileSync(path.join(unpacked, "l.zip"), zip);
    execFileSync("python3", ["-m", "zipfile", "-e", path.join(unpacked, "l.zip"), path.join(unpacked, "presets")]);
    fs.rmSync(path.join(unpacked, "l.zip"));
    await emptyLibrary(page);
    assert.equal(await statusAfter(page, "library-status", () => dropFolder(page, path.join(unpacked, "presets"))),
      "Imported 1 dump.");
    assert.deepEqual((await stored(page)).map((e) => [e.name, e.tags, Buffer.from(e.bytes)]),
      [["Night: Drive?", ["live"], exampleDump]]);
    return page;
  },

  async "a folder dropped on the library imports the .syx and .txt files of all its folders"() {
    const page = await openPage();
    const text = fs.readFileSync(path.join(options.source, "tests", "end_to_end", "cases", "example_dump_to_text",
      "expected", "files", "preset.txt"));
    // presets/ holds a dump with its text, a folder with a dump and a text alone, and a note.
    const files = [["presets/a.syx", exampleDump], ["presets/a.txt", text], ["presets/deep/b.syx", variant("B")],
      ["presets/deep/c.txt", Buffer.from(text.toString("latin1").replace("Night", "Cight"), "latin1")],
      ["presets/notes.md", Buffer.from("hello")]];
    const drop = async () => {
      if (!firefox) {
        // A real folder, dropped by the browser itself.
        const folder = fs.mkdtempSync(path.join(given, "drop-"));
        for (const [name, bytes] of files) {
          fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
          fs.writeFileSync(path.join(folder, name), bytes);
        }
        const { x, y } = await page.$eval("#library-heading", (heading) => {
          heading.scrollIntoView({ block: "center" });
          const box = heading.getBoundingClientRect();
          return { x: box.left + 10, y: box.top + box.height / 2 };
        });
        const session = await page.createCDPSession();
        for (const type of ["dragEnter", "dragOver", "drop"]) {
          await session.send("Input.dispatchDragEvent",
            { type, x, y, data: { items: [], files: [path.join(folder, "presets")], dragOperationsMask: 1 } });
        }
        return;
      }
      // Firefox drops no folder that a test makes: the folder's entries stand in, read
      // as the browser gives them (a reader that hands them over a batch at a time).
      await page.$eval("#library-heading", (heading, given) => {
        const file = (fullPath, bytes) => ({ isFile: true, isDirectory: false, fullPath,
          file: (ok) => setTimeout(() => ok(new File([Uint8Array.from(bytes)], fullPath.split("/").pop()))) });
        const folder = (fullPath) => {
          const children = [];
          return { isFile: false, isDirectory: true, fullPath, children, createReader() {
            let k = 0;
            return { readEntries: (ok) => setTimeout(() => ok(children.slice(k, k += 1))) };
          } };
        };
        const root = folder("/presets");
        const deep = folder("/presets/deep");
        root.children.push(deep);
        for (const [name, bytes] of given) (name.includes("deep/") ? deep : root).children.push(file(`/${name}`, bytes));
        const event = new DragEvent("drop", { bubbles: true, cancelable: true });
        Object.defineProperty(event, "dataTransfer", { value: { items: [{ kind: "file", webkitGetAsEntry: () => root }],
          files: [] } });
        heading.dispatchEvent(event);
      }, files.map(([name, bytes]) => [name, Array.from(bytes)]));
    };
    const editorText = () => page.$eval("#text", (element) => element.editor.text());
    const before = await editorText();
    assert.equal(await statusAfter(page, "library-status", drop),
      "Imported 3 dumps. Left out (no .syx or .txt): presets/notes.md.");
    const entries = (await stored(page)).sort((a, b) => a.name.localeCompare(b.name));
    assert.deepEqual(entries.map((e) => [e.name, Buffer.from(e.bytes)]),
      [["a", exampleDump], ["b", variant("B")], ["c", variant("C")]]);
    // The editor keeps what it had: a drop on the library is no file to open.
    assert.equal(await editorText(), before);
    return page;
  },

  async "a device profile exported as JSON is taken again by a fresh page, field for field"() {
    let page = await openPage();
    const fields = { "profile-name": "Sixteen", request: "F0 00 20 32 00 15 30 {nn} F7", "backup-from": "200",
      "backup-to": "260", "backup-timeout": "4500", silence: "700", pause: "35", "backup-name": "{n} {name}",
      "backup-expression": "^NAME (.*)", "backup-other-device": "out" };
    await setFields(page, fields);
    const file = path.join(downloads, "Sixteen.dumpline-profile.json");
    fs.rmSync(file, { force: true });
    await page.click("#profile-export");
    for (let i = 0; i < 400 && !(fs.existsSync(file) && fs.statSync(file).size > 0); i++) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const json = fs.readFileSync(file, "utf8");
    assert.deepEqual(JSON.parse(json), { kind: "dumpline device profile", version: 1, name: "Sixteen",
      request: "F0 00 20 32 00 15 30 {nn} F7", from: 200, to: 260, timeout: 4500, silence: 700, pause: 35,
      namePattern: "{n} {name}", nameExpression: "^NAME (.*)", otherDevice: "out" });
    await page.close();
    page = await openPage();
    const values = (ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).value), ids);
    assert.notDeepEqual(await values(Object.keys(fields)), Object.values(fields));
    assert.equal(await statusAfter(page, "backup-status", async () => (await page.$("#profile-import")).uploadFile(file)),
      "Profile \"Sixteen\" taken: request, range, time-out, pacing and names.");
    assert.deepEqual(await values(Object.keys(fields)), Object.values(fields));
    // A profile whose values do not work is refused with its reasons, and changes no field.
    const bad = path.join(fs.mkdtempSync(path.join(given, "profile-")), "bad.dumpline-profile.json");
    fs.writeFileSync(bad, JSON.stringify({ ...JSON.parse(json), name: "Bad", from: 500, to: -3, timeout: 0 }));
    assert.equal(await statusAfter(page, "backup-status", async () => (await page.$("#profile-import")).uploadFile(bad)),
      "The profile was not taken: From and To: whole numbers from 0 to 16383, From not above To; the time-out " +
      "(no answer after) must be a whole number of ms from 1 to 600000.");
    assert.deepEqual(await values(Object.keys(fields)), Object.values(fields));
    // Nor does a backup take such fields.
    await setFields(page, { "backup-from": "500", "backup-to": "-3", "backup-timeout": "0" });
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Nothing backed up: From and To: whole numbers from 0 to 16383, From not above To.");
    await setFields(page, { "backup-from": "0", "backup-to": "3" });
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Nothing backed up: the time-out (no answer after) must be a whole number of ms from 1 to 600000.");
    return page;
  },

  async "the library refused by the browser is said plainly, and so is storage not promised"() {
    const page = await openPage({ before: () => {
      Object.defineProperty(window, "indexedDB", { get: () => undefined });
    } });
    await page.waitForFunction(() => !document.getElementById("library-refused").hidden, POLL);
    assert.match(await page.$eval("#library-refused", (p) => p.textContent),
      /^This browser keeps no library for this page here \(this browser keeps no database for the page here\).*Save each dump with its Save link instead; where the library works, its Export is your backup\.$/);
    assert.equal(await page.$eval("#library-add", (b) => b.disabled), true);
    await page.close();
    // The browser refuses to promise after a while, as once the user was asked (one that refuses at once,
    // in Firefox, is a private window: see the test of those).
    const other = await openPage({ before: () => {
      if (navigator.storage) {
        navigator.storage.persist = () => new Promise((resolve) => setTimeout(() => resolve(false), 500));
        navigator.storage.persisted = async () => false;
      }
    } });
    await other.waitForFunction(() => document.getElementById("library-storage").textContent !== "", POLL);
    assert.match(await other.$eval("#library-storage", (p) => p.textContent),
      /^The library and the page use [\d.]+ MB of about [\d.]+ MB this browser allows\. The browser did not promise to keep them: it may clear them when the disk runs short, so Export the library now and then\.$/);
    return other;
  },

  async "a search typed while the page opens is answered by the words of the texts once they are read"() {
    const first = await openPage();
    await first.evaluate(async () => {
      const library = document.getElementById("library").library();
      await library.add(Uint8Array.from([0xf0, 1, 0xf7]), { name: "Lead", text: "NAME Lead\nCUTOFF 10\n" });
      await library.add(Uint8Array.from([0xf0, 2, 0xf7]), { name: "Pad", text: "NAME Pad\nRESO 5\n" });
    });
    await first.close();
    const page = await openPage({ keep: true, before: () => {
      document.addEventListener("DOMContentLoaded", () => {
        const field = document.getElementById("library-search");
        field.value = "cutoff";
        field.dispatchEvent(new Event("input"));
      });
    } });
    await page.waitForFunction(() => / found of /.test(document.getElementById("library-count").textContent), POLL);
    assert.deepEqual(await rowNames(page), ["Lead"]);
    assert.match(await page.$eval("#library-count", (p) => p.textContent), /^1 entry found of 2; 0 chosen\.$/);
    return page;
  },

  async "two tabs see the same library"() {
    const one = await openPage();
    const two = await openPage({ keep: true });
    await one.bringToFront();
    await openFile(one, "shared.syx", exampleDump);
    await statusAfter(one, "library-status", () => one.click("#library-add"));
    await two.bringToFront();
    await two.waitForFunction(() => document.querySelectorAll("#library-list li").length === 1, POLL);
    assert.deepEqual(await rowNames(two), ["shared"]);
    await two.close();
    return one;
  },

  async "Delete takes only the chosen entries that the list shows, and the count says which a search hides"() {
    const page = await openPage();
    await page.evaluate(async () => {
      const library = document.getElementById("library").library();
      for (let n = 0; n < 10; n++) {
        await library.add(Uint8Array.from([0xf0, 0x11, n, 0xf7]), { name: `Preset ${n}`, text: `word${n}x` });
      }
      await document.getElementById("library").reload();
    });
    const count = () => page.$eval("#library-count", (p) => p.textContent);
    await setFields(page, { "library-search": "word5x" });
    await page.waitForFunction(() => /^1 entry found/.test(document.getElementById("library-count").textContent), POLL);
    await choose(page, "Preset 5");
    await setFields(page, { "library-search": "word7x" });
    await page.waitForFunction(() => document.querySelector("#library-list li .name")?.textContent === "Preset 7", POLL);
    await choose(page, "Preset 7");
    assert.equal(await count(), "1 entry found of 10; 2 chosen, 1 of them hidden by the search: the buttons act on the 1 shown.");
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-delete")),
      "Deleted \"Preset 7\". Undo brings it back.");
    const names = (await stored(page)).map((e) => e.name).sort();
    assert.equal(names.length, 9);
    assert.ok(names.includes("Preset 5") && !names.includes("Preset 7"), names.join(", "));
    // Shown again, the hidden one is acted on too.
    await setFields(page, { "library-search": "" });
    await page.waitForFunction(() => /^9 entries; 1 chosen\.$/.test(document.getElementById("library-count").textContent), POLL);
    assert.equal(await page.$eval("#library-delete", (b) => b.disabled), false);
    return page;
  },

  async "the list is one Tab stop, moved by the arrows, Home, End and the Page keys, Space choosing"() {
    const page = await openPage();
    await page.evaluate(async () => {
      const library = document.getElementById("library").library();
      for (let n = 0; n < 300; n++) {
        await library.add(Uint8Array.from([0xf0, n >> 7, n & 0x7f, 0xf7]), { name: `Entry ${n}`, text: "" });
      }
      await document.getElementById("library").reload();
    });
    await page.waitForFunction(() => /^300 entries/.test(document.getElementById("library-count").textContent), POLL);
    await page.focus("#library-sort");
    await page.keyboard.press("Tab");
    const focused = () => page.evaluate(() => document.activeElement.id);
    assert.equal(await focused(), "library-list");
    const active = () => page.$eval("#library-list", (list) => {
      const id = list.getAttribute("aria-activedescendant");
      return id ? document.getElementById(id)?.querySelector(".name").textContent : null;
    });
    assert.equal(await active(), "Entry 0");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await active(), "Entry 2");
    await page.keyboard.press(" ");
    assert.match(await page.$eval("#library-count", (p) => p.textContent), /; 1 chosen\.$/);
    assert.deepEqual(await page.$$eval("#library-list li[aria-selected=true] .name", (n) => n.map((e) => e.textContent)),
      ["Entry 2"]);
    await page.keyboard.press("End");
    assert.equal(await active(), "Entry 299");
    await page.keyboard.press("PageUp");
    const paged = await active();
    assert.ok(paged !== "Entry 299" && paged !== "Entry 298", `Page Up went to ${paged}`);
    await page.keyboard.press("Home");
    assert.equal(await active(), "Entry 0");
    assert.match(await page.$eval("#library-details", (p) => p.textContent), /^"Entry 0" · added /);
    // One Tab leaves the list, whatever its length.
    await page.keyboard.press("Tab");
    assert.notEqual(await focused(), "library-list");
    assert.equal(await page.evaluate(() => document.activeElement.closest("#library-list")), null);
    return page;
  },

  async "a long name squeezes no control, and is read whole; an empty library says how to fill it"() {
    const page = await openPage();
    assert.equal(await page.$eval("#library-empty", (p) => p.hidden), false);
    assert.match(await page.$eval("#library-empty", (p) => p.textContent), /^The library is empty\./);
    const name = `A very long name ${"that goes on and on ".repeat(12)}end`;
    await page.evaluate(async (long) => {
      const library = document.getElementById("library").library();
      await library.add(Uint8Array.from([0xf0, 1, 0xf7]), { name: long, text: "", tags: ["bass", "live"] });
      await document.getElementById("library").reload();
    }, name);
    await page.waitForFunction(() => document.getElementById("library-empty").hidden, POLL);
    for (const width of [390, 1280]) {
      await page.setViewport({ width, height: 900 });
      const sizes = await page.$eval("#library-list li .check", (check) => {
        const box = check.getBoundingClientRect();
        return [box.width, box.height];
      });
      assert.ok(sizes[0] >= 14 && sizes[1] >= 14, `the check is ${sizes.join(" x ")} px at ${width} px`);
    }
    await page.focus("#library-list");
    const details = await page.$eval("#library-details", (p) => p.textContent);
    assert.ok(details.includes(`"${name}"`) && details.includes("tags bass, live"), details);
    assert.ok((await page.$eval("#library-list li", (row) => row.title)).startsWith(`${name}\n`));
    return page;
  },

  async "a version saved of the entry in the editor counts as saved: leaving asks nothing"() {
    const page = await openPage();
    await openFile(page, "night.syx", exampleDump);
    await statusAfter(page, "library-status", () => page.click("#library-add"));
    await choose(page, "night");
    await statusAfter(page, "library-status", () => page.click("#library-open"));
    await page.$eval("#text", (element) => {
      const { view } = element.editor;
      view.dispatch({ changes: { from: view.state.doc.length, insert: "VERSION 4\n" }, userEvent: "input.type" });
    });
    assert.match(await statusAfter(page, "library-status", () => page.click("#library-save-version")), /^Saved as version 2/);
    const asked = [];
    page.removeAllListeners("dialog");
    page.on("dialog", (dialog) => { asked.push(dialog.type()); dialog.dismiss(); });
    assert.deepEqual(page.problems, [], "errors in the page");
    await page.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(asked, []);
    return null;
  },

  async "a backup behind another tab ends, and its list and summary are drawn while the tab is hidden"() {
    const page = await openPage();
    await page.evaluate((answer) => {
      // Eight presets that differ in the first letter of their name.
      for (let n = 0; n < 8; n++) {
        window.standInAnswers[n] = answer.map((m, i) => (i === 0 ? m.map((b, k) => (k === 9 ? 0x41 + n : b)) : m));
      }
    }, answerFor(exampleDump));
    await connect(page);
    await setFields(page, { request: REQUEST, silence: "100", pause: "5", "backup-from": "0", "backup-to": "7",
      "backup-timeout": "300" });
    const other = await browser.newPage();
    await page.bringToFront();
    await page.click("#backup-start");
    await other.bringToFront();
    assert.equal(await page.evaluate(() => document.visibilityState), "hidden");
    await page.waitForFunction(() => /^Backed up /.test(document.getElementById("backup-status").textContent),
      { polling: 100, timeout: 60_000 });
    assert.equal(await page.evaluate(() => document.visibilityState), "hidden");
    assert.equal(await page.$eval("#backup-status", (p) => p.textContent), "Backed up 8 of 8 presets.");
    await page.waitForFunction(() => /^8 entries;/.test(document.getElementById("library-count").textContent),
      { polling: 100, timeout: 10_000 });
    assert.equal((await stored(page)).length, 8);
    await other.close();
    return page;
  },

  async "a count of one reads right: one message sent"() {
    const page = await openPage();
    await page.evaluate(async (bytes) => {
      const library = document.getElementById("library").library();
      await library.add(Uint8Array.from(bytes), { name: "one", text: "NAME one\n" });
      await document.getElementById("library").reload();
    }, [...messagesOf(exampleDump)[0]]);
    await connect(page);
    await setFields(page, { pause: "1" });
    await choose(page, "one");
    assert.equal(await statusAfter(page, "library-status", () => page.click("#library-send")),
      "Sent \"one\": 1 of 1 message.");
    return page;
  },

  async "a long library shows only the rows in view, and scrolls through all"() {
    const page = await openPage();
    await page.evaluate(async () => {
      const library = document.getElementById("library").library();
      for (let n = 0; n < 500; n++) {
        await library.add(Uint8Array.from([0xf0, n >> 7, n & 0x7f, 0xf7]), { name: `Entry ${n}`, text: `word${n}` });
      }
      await document.getElementById("library").reload();
    });
    await page.waitForFunction(() => /^500 entries/.test(document.getElementById("library-count").textContent), POLL);
    const rows = await page.$$eval("#library-list li", (list) => list.length);
    assert.ok(rows > 5 && rows < 60, `${rows} rows made`);
    await page.$eval("#library-scroller", (box) => { box.scrollTop = box.scrollHeight; });
    await page.waitForFunction(() => [...document.querySelectorAll("#library-list li .name")]
      .some((l) => l.textContent === "Entry 499"), POLL);
    await setFields(page, { "library-search": "word250" });
    assert.deepEqual(await rowNames(page), ["Entry 250"]);
    return page;
  },

  async "no accessibility violations with the library open, and 390 px wide without sideways scroll"() {
    const page = await openPage({ bypassCSP: !firefox });
    for (const [name, dump] of [["first.syx", exampleDump], ["second.syx", variant("R")]]) {
      await openFile(page, name, dump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
    }
    await choose(page, "first", "second");
    await statusAfter(page, "library-status", () => page.click("#library-compare"));
    await page.setViewport({ width: 390, height: 844 });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide`);
    if (options.screenshot && !firefox) {
      await page.setViewport({ width: 1100, height: 900 });
      const box = await page.$eval("#library", (section) => {
        const { top, height } = section.getBoundingClientRect();
        return { y: top + window.scrollY, height };
      });
      await page.screenshot({ path: options.screenshot, clip: { x: 0, y: box.y, width: 1100, height: Math.min(box.height, 1400) } });
    }
    const axe = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
    // Firefox sets no policy aside: there axe-core comes in as a script the test evaluates, which the policy does not govern.
    if (firefox) await page.evaluate(fs.readFileSync(axe, "utf8"));
    else await page.addScriptTag({ path: axe });
    // Puppeteer emulates no media feature in Firefox: there the page's rules for dark colours are made
    // to apply, or not, and the browser's own controls follow the scheme set on the page.
    const useScheme = (scheme) => (!firefox ? page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }])
      : page.evaluate((dark) => {
        window.darkRules ??= [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
          .filter((rule) => rule instanceof CSSMediaRule && /prefers-color-scheme:\s*dark/.test(rule.media.mediaText));
        for (const rule of window.darkRules) rule.media.mediaText = dark ? "all" : "not all";
        document.documentElement.style.colorScheme = dark ? "dark" : "light";
      }, scheme === "dark"));
    const backgrounds = [];
    for (const scheme of ["light", "dark"]) {
      await useScheme(scheme);
      backgrounds.push(await page.evaluate(() => getComputedStyle(document.body).backgroundColor));
      const violations = await page.evaluate(async () => (await window.axe.run(document.getElementById("library")))
        .violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
      assert.deepEqual(violations, [], scheme);
    }
    assert.notEqual(backgrounds[0], backgrounds[1], "the dark colours were in use");
    return page;
  },

  async "storage refused: an import says what it kept and what not, each whole; later changes say so; Delete makes room"() {
    const { page, release, tighten } = await limitedStorage();
    try {
      const folder = fs.mkdtempSync(path.join(given, "full-"));
      const files = Array.from({ length: 200 }, (_, n) => {
        const file = path.join(folder, `Big ${n}.syx`);
        fs.writeFileSync(file, bigDump(n));
        return file;
      });
      const status = await statusAfter(page, "library-status", async () => (await page.$("#library-import"))
        .uploadFile(...files));
      const said = new RegExp(`^Imported (\\d+) dumps\\. (\\d+) not kept: ${FULL_WORDS.replace(/[()]/g, "\\$&")}\\. ` +
        "Delete entries or free space on the disk, then import again: what is kept already is kept once\\.$").exec(status);
      assert.ok(said, status);
      const [kept, notKept] = [Number(said[1]), Number(said[2])];
      assert.ok(kept > 0 && notKept > 0 && kept + notKept === 200, status);
      // Each kept whole, as its file, and only those said.
      const entries = await stored(page);
      assert.equal(entries.length, kept);
      for (const entry of entries) assert.deepEqual(Buffer.from(entry.bytes), bigDump(Number(entry.name.slice(4))), entry.name);
      // The storage line was read anew after the import.
      await page.waitForFunction(() => Number(/use ([\d.]+) MB/.exec(document.getElementById("library-storage")
        .textContent)?.[1]) >= 1, POLL);
      // Filled to the brim, small dumps at a time, until the browser refuses
      // five in a row (Firefox finds room again after its first refusals).
      const refused = await page.evaluate(async () => {
        const library = document.getElementById("library").library();
        const kinds = [];
        for (let n = 0, inRow = 0; n < 2000 && inRow < 5; n++) {
          const bytes = crypto.getRandomValues(new Uint8Array(1000)).map((b) => b & 0x7f);
          bytes[0] = 0xf0;
          bytes[999] = 0xf7;
          const error = await library.add(bytes, { name: `Small ${n}` }).then(() => null, (thrown) => thrown);
          inRow = error ? inRow + 1 : 0;
          if (error) kinds.push(`${n} ${error.kind ?? error}`);
        }
        return kinds;
      });
      assert.deepEqual(refused.slice(-5).map((said) => said.split(" ")[1]), Array(5).fill("full"));
      await page.evaluate(() => document.getElementById("library").reload());
      await tighten();
      const before = (await page.evaluate(() => document.getElementById("library").library().list())).length;
      // Adding to the library is refused, said as such; nothing is kept of it.
      await openFile(page, "big.syx", bigDump(900));
      assert.equal(await statusAfter(page, "library-status", () => page.click("#library-add")),
        "The browser refused to keep more (its storage for this page is full).");
      assert.equal((await page.evaluate(() => document.getElementById("library").library().list())).length, before);
      // A backup says which presets were answered but not kept, and counts only those kept.
      await page.evaluate((answers) => { Object.assign(window.standInAnswers, answers); },
        Object.fromEntries([0, 1, 2].map((n) => [n, answerFor(bigDump(500 + n))])));
      await connect(page);
      await setFields(page, { request: REQUEST, silence: "150", pause: "5", "backup-from": "0", "backup-to": "2",
        "backup-timeout": "1000" });
      const backup = await statusAfter(page, "backup-status", () => page.click("#backup-start"));
      const after = await page.evaluate(() => document.getElementById("library").library().list());
      const backedUp = after.filter((entry) => /^Preset \d$/.test(entry.name)).map((entry) => Number(entry.name.slice(7)));
      const lost = [0, 1, 2].filter((n) => !backedUp.includes(n));
      assert.equal(backup, `Backed up ${backedUp.length} of 3 presets. ${lost.length} preset${lost.length === 1 ? "" : "s"} ` +
        `answered but not kept (${lost.join(", ")}): ${FULL_WORDS}.`);
      assert.ok(firefox ? lost.length > 0 : lost.length === 3, backup);
      assert.equal(after.length, before + backedUp.length);
      // Deleting makes room, though the browser keeps no more.
      const names = (await rowNames(page)).slice(0, 3);
      await choose(page, ...names);
      assert.equal(await statusAfter(page, "library-status", () => page.click("#library-delete")),
        "Deleted 3 entries. Undo brings them back.");
      assert.equal((await stored(page)).length, after.length - 3);
      assert.deepEqual(page.problems, []);
    } finally {
      await release();
    }
    return firefox ? null : page;
  },

  async "a newer version of the page in another tab is said plainly, and so is every action after it"() {
    const page = await openPage();
    await openFile(page, "night.syx", exampleDump);
    await statusAfter(page, "library-status", () => page.click("#library-add"));
    await choose(page, "night");
    // The newer page: a page of the same origin (this page, whose own library gives way too).
    const newer = await openPage({ keep: true });
    const said = "A newer version of the page has changed the library (in another tab): reload this page to use it.";
    try {
      // The newer page changes the library's form: every page of this version gives way.
      await newer.evaluate(() => new Promise((resolve, reject) => {
        const request = indexedDB.open("dumpline-library", 5);
        request.onsuccess = () => {
          window.newerLibrary = request.result;
          resolve();
        };
        request.onerror = () => reject(request.error);
      }));
      // Clicks need the page in front (a page behind draws no frames).
      await page.bringToFront();
      await page.waitForFunction(() => !document.getElementById("library-refused").hidden, POLL);
      assert.equal(await page.$eval("#library-refused", (alert) => alert.textContent), said);
      await setFields(page, { "library-name": "Renamed" });
      for (const id of ["library-rename", "library-delete", "library-open", "library-add", "library-compare"]) {
        assert.equal(await statusAfter(page, "library-status", () => page.click(`#${id}`)), said, id);
      }
      const file = path.join(fs.mkdtempSync(path.join(given, "newer-")), "other.syx");
      fs.writeFileSync(file, variant("O"));
      assert.equal(await statusAfter(page, "library-status", async () => (await page.$("#library-import"))
        .uploadFile(file)), said);
      // A page of this version opened now finds the library newer than it knows, and says so.
      const later = await openPage({ wait: false });
      await later.waitForFunction(() => !document.getElementById("library-refused").hidden, POLL);
      assert.equal(await later.$eval("#library-refused", (alert) => alert.textContent), said);
      assert.deepEqual(later.problems, []);
      await later.close();
    } finally {
      // The library of this version again, for the tests after.
      await newer.evaluate(() => new Promise((resolve, reject) => {
        window.newerLibrary?.close();
        const request = indexedDB.deleteDatabase("dumpline-library");
        request.onsuccess = resolve;
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error("another page holds the library open"));
      }));
      await newer.close();
    }
    return page;
  },

  async "an older page that holds the library open is said plainly; the library opens by itself once it lets go"() {
    const older = await sameOrigin();
    // The library as a page of the third form made it, held open by that page, which does not give way.
    await older.evaluate(() => new Promise((resolve, reject) => {
      const deleting = indexedDB.deleteDatabase("dumpline-library");
      deleting.onerror = () => reject(deleting.error);
      deleting.onsuccess = () => {
        const request = indexedDB.open("dumpline-library", 3);
        request.onupgradeneeded = () => {
          const db = request.result;
          const store = (name) => request.transaction.objectStore(name);
          db.createObjectStore("entries", { keyPath: "id", autoIncrement: true }).createIndex("hash", "hash");
          db.createObjectStore("contents", { keyPath: "hash" });
          db.createObjectStore("versions", { keyPath: "key", autoIncrement: true }).createIndex("entry", "entry");
          db.createObjectStore("words", { keyPath: "hash" });
          db.createObjectStore("lists");
          const entry = { id: 1, name: "Held", added: 1, changed: 1, source: "", tags: [], hash: "aa", size: 3, versions: 0 };
          store("entries").add(entry);
          store("contents").put({ hash: "aa", bytes: Uint8Array.of(0xf0, 1, 0xf7), text: "NAME Held\n" });
          store("words").put({ hash: "aa", words: "name held" });
          store("lists").put([entry], "entries");
        };
        request.onsuccess = () => {
          window.olderLibrary = request.result;
          resolve();
        };
        request.onerror = () => reject(request.error);
      };
    }));
    const page = await openPage({ wait: false });
    await page.waitForFunction(() => !document.getElementById("library-refused").hidden, POLL);
    assert.equal(await page.$eval("#library-refused", (alert) => alert.textContent), "Another tab holds the library " +
      "open with an older version of the page: close or reload that tab, and the library opens here by itself.");
    assert.equal(await page.$eval("#library-add", (button) => button.disabled), true);
    await older.close();
    await page.waitForFunction(() => document.getElementById("library-refused").hidden &&
      document.querySelectorAll("#library-list li").length === 1, POLL);
    assert.deepEqual(await rowNames(page), ["Held"]);
    await setFields(page, { "library-search": "held" });
    assert.deepEqual(await rowNames(page), ["Held"]);
    assert.equal(await page.$eval("#library-add", (button) => button.disabled), false);
    await emptyLibrary(page);
    return page;
  },

  async "the storage line is shown while Firefox's question is not answered, and read anew after changes"() {
    const page = await openPage();
    const megabytesUsed = () => page.$eval("#library-storage", (line) => Number(/use ([\d.]+) MB/.exec(line.textContent)?.[1]));
    await page.waitForFunction(() => document.getElementById("library-storage").textContent !== "", POLL);
    // (Chromium may promise to keep a page's storage that it has seen much of.)
    assert.match(await page.$eval("#library-storage", (line) => line.textContent),
      /^The library and the page use [\d.]+ MB of about [\d.]+ MB this browser allows\. The browser (did not promise|keeps them)/);
    const before = await megabytesUsed();
    // 2.5 MB more, of data the browser cannot compress.
    await page.evaluate(async () => {
      const library = document.getElementById("library").library();
      for (let n = 0; n < 5; n++) {
        const bytes = new Uint8Array(500_000);
        for (let at = 0; at < bytes.length; at += 50_000) crypto.getRandomValues(bytes.subarray(at, at + 50_000));
        for (let at = 0; at < bytes.length; at++) bytes[at] &= 0x7f;
        bytes[0] = 0xf0;
        bytes[bytes.length - 1] = 0xf7;
        await library.add(bytes, { name: `Large ${n}` });
      }
      await document.getElementById("library").reload();
    });
    await page.waitForFunction((was) => Number(/use ([\d.]+) MB/.exec(document.getElementById("library-storage")
      .textContent)?.[1]) >= was + 2, { ...POLL, timeout: 10_000 }, before);
    await emptyLibrary(page);
    return page;
  },

  async "a private window is said to lose the library when it closes, where the browser lets it be told"() {
    // Firefox: a Firefox whose every window is private. Chromium: an
    // Incognito-like context, which Chromium does not let a page tell apart
    // (since version 138 its estimate gives the same quota in both): the
    // line says only that the browser did not promise to keep the library.
    const privately = firefox ? await launchFirefox({ "browser.privatebrowsing.autostart": true })
      : await browser.createBrowserContext();
    try {
      const page = await openPage({ within: privately });
      await openFile(page, "night.syx", exampleDump);
      assert.equal(await statusAfter(page, "library-status", () => page.click("#library-add")),
        "Added \"night\" to the library.");
      const line = firefox ? ["This looks like a private window: the browser deletes the library when the window " +
        "closes, so Export it before you close the window."] : ["The browser did not promise to keep them: it may clear " +
        "them when the disk runs short, so Export the library now and then.", "The browser keeps them until you delete them."];
      await page.waitForFunction((ends) => ends.some((end) => document.getElementById("library-storage").textContent
        .endsWith(end)), POLL, line);
      assert.match(await page.$eval("#library-storage", (p) => p.textContent),
        /^The library and the page use [\d.]+ MB of about [\d.]+ MB this browser allows\. /);
      assert.deepEqual(page.problems, []);
    } finally {
      await privately.close();
    }
    return null;
  },
};

// Where the browser lets a page keep a folder: Chromium.
const folderTests = {
  async "the library kept in a folder: every change written there in the Export's layout, the user's files untouched"() {
    const page = await folderPage();
    try {
      assert.match(await page.$eval("#library-folder", (p) => p.textContent), /^The library is kept in this browser\. /);
      await openFile(page, "night.syx", exampleDump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
      assert.equal(await chooseFolder(page), keptWords);
      assert.match(await page.$eval("#library-folder", (p) => p.textContent),
        /^The library is kept in the folder "library-folder", and in this browser: each change is written there/);
      let files = await folderFiles(page);
      assert.deepEqual(Object.keys(files), [".git/HEAD", ".gitattributes", "README.md", "dumpline-library.json",
        "night.syx", "night.txt", "notes.txt"]);
      assert.deepEqual(files["night.syx"], exampleDump);
      assert.deepEqual(files["night.txt"], exampleText);
      assert.deepEqual(listOf(files).map((e) => [e.name, e.dump, e.text, e.source]),
        [["night", "night.syx", "night.txt", "the editor"]]);
      // The folder holds what Export's ZIP holds.
      assert.equal(await statusAfter(page, "library-status", () => page.click("#library-export-all")),
        "The ZIP of the library is ready: 1 dump with their texts.");
      const { bytes: zip } = await download(page, "library-export-link");
      const unpacked = fs.mkdtempSync(path.join(given, "unpacked-"));
      fs.writeFileSync(path.join(unpacked, "l.zip"), zip);
      execFileSync("python3", ["-m", "zipfile", "-e", path.join(unpacked, "l.zip"), path.join(unpacked, "l")]);
      for (const name of fs.readdirSync(path.join(unpacked, "l"))) {
        assert.deepEqual(files[name], fs.readFileSync(path.join(unpacked, "l", name)), name);
      }
      // A backup from the device: its dump and text, and its line with the preset's number.
      await page.evaluate((answer) => { window.standInAnswers[7] = answer; }, answerFor(variant("S")));
      await connect(page);
      await setFields(page, { request: REQUEST, silence: "150", pause: "5", "backup-from": "7", "backup-to": "7",
        "backup-timeout": "300" });
      assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
        "Backed up 1 of 1 preset.");
      await folderSynced(page);
      files = await folderFiles(page);
      assert.deepEqual(files["Preset 7.syx"], variant("S"));
      assert.deepEqual(listOf(files).map((e) => [e.name, e.preset]), [["Preset 7", 7], ["night", undefined]]);
      // A rename with tags moves its files; a new version puts the one before under versions/.
      await choose(page, "night");
      await setFields(page, { "library-name": "Night Drive", "library-tags": "live" });
      await statusAfter(page, "library-status", () => page.click("#library-rename"));
      await folderSynced(page);
      files = await folderFiles(page);
      assert.equal(files["night.syx"], undefined);
      assert.deepEqual([files["Night Drive.syx"], files["Night Drive.txt"]], [exampleDump, exampleText]);
      assert.deepEqual(listOf(files).find((e) => e.name === "Night Drive").tags, ["live"]);
      await statusAfter(page, "library-status", () => page.click("#library-open"));
      const text = await page.$eval("#text", (element) => element.editor.text());
      await page.$eval("#text", (element, value) => {
        const { view } = element.editor;
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value }, userEvent: "input.paste" });
      }, text.replace("Night", "Dark"));
      await statusAfter(page, "library-status", () => page.click("#library-save-version"));
      await folderSynced(page);
      files = await folderFiles(page);
      assert.deepEqual(files["versions/Night Drive/1.syx"], exampleDump);
      assert.deepEqual(files["versions/Night Drive/1.txt"], exampleText);
      assert.match(files["Night Drive.txt"].toString(), /Dark Drive/);
      assert.deepEqual(Buffer.from((await stored(page)).find((e) => e.name === "Night Drive").bytes),
        files["Night Drive.syx"]);
      // A delete takes its files and folders; Undo brings them back.
      await choose(page, "Night Drive");
      await statusAfter(page, "library-status", () => page.click("#library-delete"));
      await folderSynced(page);
      files = await folderFiles(page);
      assert.deepEqual(Object.keys(files).filter((name) => !(name in USERS_FILES)),
        ["Preset 7.syx", "Preset 7.txt", "dumpline-library.json"]);
      await statusAfter(page, "library-status", () => page.click("#library-undo"));
      await folderSynced(page);
      files = await folderFiles(page);
      assert.deepEqual(files["versions/Night Drive/1.syx"], exampleDump);
      for (const [name, bytes] of Object.entries(USERS_FILES)) assert.deepEqual(files[name], bytes, name);
      await leaveFolder(page);
      assert.match(await page.$eval("#library-folder", (p) => p.textContent), /^The library is kept in this browser\. /);
      assert.deepEqual((await stored(page)).map((e) => e.name), ["Night Drive", "Preset 7"]);
      return page;
    } finally {
      await leaveFolder(page).catch(() => {});
    }
  },

  async "files added, changed and removed in the folder are listed when the page is focused; a damaged one is named"() {
    const page = await folderPage();
    try {
      await changeFolder(page, { "a.syx": variant("A"), "b.syx": variant("B"), "c.syx": variant("C") });
      assert.equal(await chooseFolder(page), `${keptWords} From the folder "library-folder": 3 new ("a", "b", "c").`);
      assert.deepEqual(await rowNames(page), ["a", "b", "c"]);
      const cut = exampleDump.subarray(0, exampleDump.length - 3);
      // As git or a person changes it: one added, one changed, one removed, one damaged.
      await changeFolder(page, { "d.syx": variant("D"), "b.syx": variant("E"), "c.syx": null, "cut.syx": cut });
      const status = await statusAfter(page, "library-status", () => page.evaluate(() => {
        window.dispatchEvent(new Event("focus"));
      }));
      assert.equal(status, 'From the folder "library-folder": 1 new ("d"), 1 changed ("b"), 1 removed ("c"). ' +
        "Left alone in the folder: cut.syx (its last message is cut off).");
      assert.deepEqual(await rowNames(page), ["a", "b", "d"]);
      assert.deepEqual(Buffer.from((await stored(page)).find((e) => e.name === "b").bytes), variant("E"));
      const files = await folderFiles(page);
      assert.deepEqual(files["cut.syx"], cut);
      assert.deepEqual(listOf(files).map((e) => e.dump), ["a.syx", "b.syx", "d.syx"]);
      return page;
    } finally {
      await leaveFolder(page);
    }
  },

  async "git's round trip: the folder committed, changed in another clone and pulled, is listed by the page"() {
    const page = await folderPage();
    try {
      await openFile(page, "night.syx", exampleDump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
      await chooseFolder(page);
      // The folder's files on disk, as a git clone holds them.
      const work = fs.mkdtempSync(path.join(given, "git-"));
      const mine = path.join(work, "mine");
      const git = (cwd, ...words) => execFileSync("git", ["-c", "user.name=Test", "-c", "user.email=t@example.org",
        "-c", "init.defaultBranch=main", ...words], { cwd, encoding: "utf8" });
      const toDisk = (files, folder) => {
        for (const [name, bytes] of Object.entries(files)) {
          if (name.startsWith(".git/")) continue;
          fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
          fs.writeFileSync(path.join(folder, name), bytes);
        }
      };
      fs.mkdirSync(mine);
      git(mine, "init", "-q");
      toDisk(await folderFiles(page), mine);
      git(mine, "add", "-A");
      git(mine, "commit", "-q", "-m", "The library");
      // Another machine: a clone, a dump changed and one added there, committed, pulled here.
      git(work, "clone", "-q", mine, "theirs");
      const theirs = path.join(work, "theirs");
      fs.writeFileSync(path.join(theirs, "night.syx"), variant("K"));
      fs.writeFileSync(path.join(theirs, "Added there.syx"), variant("T"));
      git(theirs, "add", "-A");
      git(theirs, "commit", "-q", "-m", "Changed there");
      git(mine, "pull", "-q", path.join(work, "theirs"), "main");
      const pulled = {};
      for (const name of git(mine, "ls-files").split("\n").filter(Boolean)) pulled[name] = fs.readFileSync(path.join(mine, name));
      await changeFolder(page, pulled);
      const status = await statusAfter(page, "library-status", () => page.evaluate(() => {
        window.dispatchEvent(new Event("focus"));
      }));
      assert.equal(status, 'From the folder "library-folder": 1 new ("Added there"), 1 changed ("night").');
      assert.deepEqual((await stored(page)).map((e) => [e.name, Buffer.from(e.bytes)]),
        [["Added there", variant("T")], ["night", variant("K")]]);
      // The page writes the new entry's line; git shows it as the one change.
      await folderSynced(page);
      toDisk(await folderFiles(page), mine);
      assert.deepEqual(git(mine, "status", "--porcelain").split("\n").filter(Boolean), [" M dumpline-library.json",
        "?? \"Added there.txt\""]);
      assert.match(git(mine, "diff", "dumpline-library.json"), /^\+ {4}\{"name":"Added there","dump":"Added there\.syx"/m);
      return page;
    } finally {
      await leaveFolder(page);
    }
  },

  async "after a reload the page asks once to reach the folder again; changes made meanwhile are written then"() {
    const page = await folderPage();
    try {
      await chooseFolder(page);
      // The browser's answer after a reload, as it gives it: the user must allow it again, by a click.
      await page.evaluateOnNewDocument(() => {
        let allowed = false;
        FileSystemHandle.prototype.queryPermission = async () => (allowed ? "granted" : "prompt");
        FileSystemHandle.prototype.requestPermission = async () => {
          allowed = navigator.userActivation.isActive;
          return allowed ? "granted" : "denied";
        };
      });
      await page.reload({ waitUntil: "load" });
      await page.waitForFunction(() => !document.getElementById("library-folder-reach").hidden, POLL);
      assert.match(await page.$eval("#library-folder", (p) => p.textContent), new RegExp(
        '^The library is kept in the folder "library-folder", which the browser lets this page reach again after a ' +
        "reload only when you allow it: press Reach the folder again\\. Until then changes are kept in this browser"));
      assert.equal(await page.$eval("#library-folder-reach", (b) => b.textContent), "Reach the folder again");
      await openFile(page, "night.syx", exampleDump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
      assert.equal((await folderFiles(page))["night.syx"], undefined, "not written without the folder");
      await page.click("#library-folder-reach");
      await page.waitForFunction(() => document.getElementById("library-folder-reach").hidden, POLL);
      await folderSynced(page);
      assert.deepEqual((await folderFiles(page))["night.syx"], exampleDump);
      return page;
    } finally {
      await leaveFolder(page);
    }
  },

  async "a folder that is gone is said, nothing is lost, and another folder chosen gets what was not written"() {
    const page = await folderPage();
    try {
      await chooseFolder(page);
      await page.evaluate(async (name) => (await navigator.storage.getDirectory()).removeEntry(name, { recursive: true }),
        FOLDER);
      await openFile(page, "night.syx", exampleDump);
      await statusAfter(page, "library-status", () => page.click("#library-add"));
      await page.waitForFunction(() => / kept in this browser, and written once/.test(document.getElementById("library-folder")
        .textContent), POLL);
      assert.equal(await page.$eval("#library-folder", (s) => s.textContent), 'The folder "library-folder" is not there ' +
        "any more (moved or deleted): what was not written there is kept in this browser, and written once the folder " +
        "can be reached again.");
      assert.deepEqual((await stored(page)).map((e) => e.name), ["night"]);
      await chooseFolder(page);
      assert.deepEqual((await folderFiles(page))["night.syx"], exampleDump);
      return page;
    } finally {
      await leaveFolder(page);
    }
  },
};

const firefoxTests = {
  async "presets backed up from Firefox's test MIDI device, which answers each request with itself"() {
    const page = await openPage({ midi: "real" });
    assert.match(await statusAfter(page, "midi-status", () => page.click("#midi-connect")), /^MIDI ready/);
    for (const select of ["#midi-input", "#midi-output"]) {
      await page.$eval(select, (element) => {
        element.value = [...element.options].find((o) => o.textContent.startsWith("Test Control MIDI Device")).value;
      });
    }
    await setFields(page, { request: REQUEST, silence: "300", pause: "5", "backup-from": "10", "backup-to": "12",
      "backup-timeout": "2000" });
    assert.equal(await statusAfter(page, "backup-status", () => page.click("#backup-start")),
      "Backed up 3 of 3 presets.");
    const entries = await stored(page);
    assert.deepEqual(entries.map((e) => [e.name, e.bytes]),
      [10, 11, 12].map((n) => [`Preset ${n}`, [0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x30, n, 0xf7]]));
    return page;
  },
};

const chosen = firefox ? { ...tests, ...firefoxTests } : { ...tests, ...folderTests };
let failed = 0;
let passed = 0;
try {
  for (const [name, test] of Object.entries(chosen)) {
    try {
      const page = await test();
      if (page) {
        assert.deepEqual(page.problems, [], "errors in the page");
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
