#!/usr/bin/env node
// Times the page's library in headless Chromium and prints a table, medians
// of five runs: with 1,000 entries of 20 KB, the list shown after a reload
// (from the navigation to the first frame that shows the list's count, as
// the page itself sees it), a search (from the typed query
// to the list of what it found drawn; the first right after the list, when
// the words of the texts may still be read, then another), Export of all (the click to the ZIP ready) and Import
// of that ZIP into an empty library; the longest gap between two frames
// during each. Then a backup of 128 presets from a stand-in device that
// answers each request in 50 ms: what the loop adds per preset beyond the
// answer, the silence that ends it and the pause. Last, the import of a ZIP
// of 200 MB (100 dumps of 2 MB, stored, as a plain tool writes them) into
// an empty library: its time and the longest gap between frames meanwhile.
// Then the library kept in a folder (the origin's private folder, handed to
// the page as a folder the user chose): the 1,000 entries written into it,
// the list after a reload and the end of the sync the page starts as it
// opens (with the count of files that sync wrote anew), a search, the folder
// read into an empty library, and a backup of 128 presets into a folder kept.
// In Chromium, or (--firefox /usr/bin/firefox-esr) in Firefox, whose page
// keeps no folder of the user's: there the same code runs on its private one.
//   cmake --workflow --preset web &&
//   node bench/library_bench.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --modules build/web/browser_test/node_modules
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import zlib from "node:zlib";
import { serve } from "../tests/web/harness.mjs";

const { values: options } = parseArgs({
  options: {
    site: { type: "string" },
    chromium: { type: "string" },
    firefox: { type: "string" },
    modules: { type: "string" },
    runs: { type: "string", default: "5" },
    entries: { type: "string", default: "1000" },
    "big-runs": { type: "string", default: "3" },
  },
});
const puppeteer = createRequire(path.join(path.resolve(options.modules), "x.js"))("puppeteer-core");
const runs = Number(options.runs);
const count = Number(options.entries);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-library-bench-"));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-library-bench-profile-"));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const site = path.resolve(options.site);
const server = await serve(site);
const address = `http://127.0.0.1:${server.address().port}/`;

const firefox = options.firefox !== undefined;
const downloads = path.join(folder, "downloads");
const browser = firefox
  ? await puppeteer.launch({ browser: "firefox", executablePath: options.firefox, headless: true,
    extraPrefsFirefox: { "browser.download.folderList": 2, "browser.download.dir": downloads,
      "browser.download.useDownloadDir": true, "browser.download.always_ask_before_handling_new_types": false,
      "browser.helperApps.neverAsk.saveToDisk": "application/zip,application/octet-stream" } })
  : await puppeteer.launch({
    executablePath: options.chromium, headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", `--user-data-dir=${profile}`],
  });

// In every page: the longest gap between frames since watch() was called,
// and a stand-in MIDI device that answers a request for preset n in 50 ms
// with a 20 KB dump (80 messages of 256 bytes) that names n.
function pageHelpers() {
  let last = 0;
  let longest = 0;
  const frame = (now) => {
    if (last) longest = Math.max(longest, now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.frames_ = { watch() { longest = 0; last = 0; }, longest: () => longest };
  // The library's folder: a folder of the origin's private file system, as
  // the page is handed one when it asks the user; each sync with it (under
  // its lock) recorded with its start and end.
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory())
    .getDirectoryHandle("bench-folder", { create: true });
  // Firefox's handles ask for no permission: the private folder is the page's own, as Chromium answers for it.
  for (const method of ["queryPermission", "requestPermission"]) {
    if (globalThis.FileSystemHandle && !FileSystemHandle.prototype[method]) {
      FileSystemHandle.prototype[method] = async () => "granted";
    }
  }
  window.syncs_ = [];
  if (navigator.locks) {
    const request = navigator.locks.request.bind(navigator.locks);
    navigator.locks.request = (name, task) => request(name, async () => {
      const sync = { start: performance.now() };
      try {
        return await task();
      } finally {
        sync.end = performance.now();
        window.syncs_.push(sync);
      }
    });
  }
  // Each text the list's count has shown, with the time of the first frame
  // that showed it: seen in the page from its start, as a poll from the
  // bench would begin only once the reload's answer had come back to it.
  window.countsSeen_ = {};
  const seeCount = () => {
    const text = document.getElementById("library-count")?.textContent;
    if (text) window.countsSeen_[text] ??= performance.now();
    if (!Object.keys(window.countsSeen_).some((seen) => /^\d+ entr/.test(seen))) requestAnimationFrame(seeCount);
  };
  requestAnimationFrame(seeCount);
  const input = { id: "in", name: "Stand-in input (bench)", type: "input", state: "connected", onmidimessage: null };
  const output = { id: "out", name: "Stand-in output (bench)", type: "output", state: "connected",
    send(data) {
      const n = data[7];
      setTimeout(() => {
        for (let block = 0; block < 80; block++) {
          const message = new Uint8Array(256);
          message.set([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, block >> 7, block & 0x7f]);
          for (let k = 9; k < 255; k++) message[k] = (k * 7 + n + block) & 0x7f;
          message[255] = 0xf7;
          input.onmidimessage?.({ data: message });
        }
      }, 50);
    } };
  const access = { inputs: new Map([["in", input]]), outputs: new Map([["out", output]]), onstatechange: null };
  Navigator.prototype.requestMIDIAccess = async () => access;
}

async function openPage() {
  const page = await browser.newPage();
  if (!firefox) await page.setBypassCSP(true);  // the bench reads the ZIP back through its blob: address
  await page.evaluateOnNewDocument(pageHelpers);
  await page.goto(address, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("library").library?.() !== null);
  return page;
}

// Fills the library with `count` entries of 20 KB, each with a text of 3,000
// words, some shared; `seed` makes the bytes differ from any other fill's.
async function fill(page, seed) {
  await page.evaluate(async (n, seedValue) => {
    const section = document.getElementById("library");
    const library = section.library();
    for (const entry of await library.list()) await library.remove(entry.id);
    // Fifty to a transaction, as an import adds them.
    let batch = [];
    for (let k = 0; k < n; k++) {
      const bytes = new Uint8Array(20_000);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13 + k * 7 + seedValue) & 0x7f;
      // A dump of this maker (the import takes no other), its number in the bytes: no two entries the same.
      bytes.set([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, (k >> 7) & 0x7f, k & 0x7f, seedValue & 0x7f]);
      bytes[bytes.length - 1] = 0xf7;
      const words = [];
      for (let w = 0; w < 3000; w++) words.push(`knob${w % 400} value${(w * k) % 997}`);
      batch.push({ bytes, name: `Preset ${k}`, text: `NAME Preset ${k}\n${words.join(" ")}\n` });
      if (batch.length === 50 || k === n - 1) {
        await library.addMany(batch);
        batch = [];
      }
    }
    await section.reload();
  }, count, seed);
}

// The bytes of the Export's ZIP: read back through its blob: address, or in
// Firefox (whose page policy puppeteer cannot lift) downloaded by a click.
async function exportedZip(href) {
  if (!firefox) {
    const base64 = await page.evaluate(async (address) => {
      const blob = await (await fetch(address)).blob();
      return new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result.split(",")[1]);
        reader.readAsDataURL(blob);
      });
    }, href);
    return Buffer.from(base64, "base64");
  }
  const name = await page.$eval("#library-export-link", (link) => link.download);
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await page.click("#library-export-link");
  for (let size = -1; ;) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    const partial = fs.existsSync(downloads) && fs.readdirSync(downloads).some((n) => n.startsWith(name) && n !== name);
    if (!fs.existsSync(file) || partial) continue;
    const now = fs.statSync(file).size;
    if (now === size && now > 0) return fs.readFileSync(file);
    size = now;
  }
}

const rows = [];
const figures = { list: [], first: [], firstGap: [], search: [], searchGap: [], export: [], exportGap: [], import: [], importGap: [] };
const page = await openPage();
for (let run = 0; run < runs; run++) {
  // Filled anew each run: after an import the entries hold the converter's
  // texts of these bytes, not the texts of 3,000 words.
  await fill(page, run);
  // The page opened once and left for two seconds, so that what is timed is
  // the opening of a page whose library is there, not the end of 70 MB just
  // written and the unloading of the page that wrote them.
  await page.reload({ waitUntil: "load" });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  // The list after a reload, from the navigation's start.
  await page.reload({ waitUntil: "domcontentloaded" });
  await page.waitForFunction((n) => document.getElementById("library-count").textContent.startsWith(`${n} entries`),
    { polling: "raf", timeout: 60_000 }, count);
  // The first count the page showed after the reload must be the whole list's.
  const seen = await page.evaluate(() => window.countsSeen_);
  const shown = Object.entries(seen).find(([text]) => text.startsWith(`${count} entries`));
  if (!shown) throw new Error(`the list's count showed ${JSON.stringify(seen)} before ${count} entries`);
  figures.list.push(shown[1]);
  // A search for a word that one entry's text holds: until the count says
  // what it found and the list is drawn.
  for (const [times, gaps] of [[figures.first, figures.firstGap], [figures.search, figures.searchGap]]) {
    times.push(await page.evaluate(async () => {
      const field = document.getElementById("library-search");
      const counted = document.getElementById("library-count");
      window.frames_.watch();
      const start = performance.now();
      field.value = "value996 preset 7";
      field.dispatchEvent(new Event("input"));
      await new Promise((resolve) => {
        const check = () => (/ found of /.test(counted.textContent) ? resolve() : requestAnimationFrame(check));
        check();
      });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const took = performance.now() - start;
      field.value = "";
      field.dispatchEvent(new Event("input"));
      return took;
    }));
    gaps.push(await page.evaluate(() => window.frames_.longest()));
  }
  // Export of all, then Import of that ZIP into the emptied library.
  const exported = await page.evaluate(async () => {
    window.frames_.watch();
    const start = performance.now();
    document.getElementById("library-export-all").click();
    await new Promise((resolve) => {
      const check = () => (/ZIP of the library is ready/.test(document.getElementById("library-status").textContent)
        ? resolve() : setTimeout(check, 5));
      check();
    });
    const took = performance.now() - start;
    return { took, gap: window.frames_.longest(), href: document.getElementById("library-export-link").href };
  });
  figures.export.push(exported.took);
  figures.exportGap.push(exported.gap);
  const zipFile = path.join(folder, "library.zip");
  fs.writeFileSync(zipFile, await exportedZip(exported.href));
  await page.evaluate(async () => {
    const section = document.getElementById("library");
    const library = section.library();
    for (const entry of await library.list()) await library.remove(entry.id);
    await section.reload();
    document.getElementById("library-status").textContent = "";
    window.frames_.watch();
    window.importStart = performance.now();
  });
  await (await page.$("#library-import")).uploadFile(zipFile);
  await page.waitForFunction(() => /^Imported/.test(document.getElementById("library-status").textContent),
    { polling: 20, timeout: 600_000 });
  const imported = await page.evaluate(() => ({ took: performance.now() - window.importStart,
    gap: window.frames_.longest(), status: document.getElementById("library-status").textContent }));
  figures.import.push(imported.took);
  figures.importGap.push(imported.gap);
  if (!imported.status.startsWith(`Imported ${count} dumps`)) throw new Error(imported.status);
}

// A backup of 128 presets: silence 100 ms (the least the field takes), pause 20 ms.
async function prepareBackup() {
  await page.click("#midi-connect");
  await page.waitForFunction(() => !document.getElementById("midi-output").disabled);
  await page.$eval("#request", (input) => { input.value = "F0 00 20 32 00 15 30 {n} F7"; });
  await page.$eval("#silence", (input) => { input.value = "100"; });
  await page.$eval("#pause", (input) => { input.value = "20"; });
  await page.$eval("#backup-to", (input) => { input.value = "127"; });
}
const backup = [];
for (let run = 0; run < runs; run++) {
  await page.evaluate(async () => {
    const section = document.getElementById("library");
    const library = section.library();
    for (const entry of await library.list()) await library.remove(entry.id);
    await section.reload();
  });
  await prepareBackup();
  const took = await page.evaluate(async () => {
    document.getElementById("backup-status").textContent = "";
    window.frames_.watch();
    const start = performance.now();
    document.getElementById("backup-start").click();
    await new Promise((resolve) => {
      const check = () => (/^Backed up/.test(document.getElementById("backup-status").textContent)
        ? resolve() : setTimeout(check, 5));
      check();
    });
    return { ms: performance.now() - start, status: document.getElementById("backup-status").textContent,
      gap: window.frames_.longest() };
  });
  if (took.status !== "Backed up 128 of 128 presets.") throw new Error(took.status);
  backup.push(took);
}
// Each preset: the answer after 50 ms, the silence of 100 ms that ends it, the pause of 20 ms.
const floor = 50 + 100 + 20;
const perPreset = backup.map((b) => b.ms / 128 - floor);

// A ZIP of `count` dumps of `size` bytes, stored, each file's sizes in its
// header: messages of 256 bytes whose text holds a few words.
function bigZip(count, size) {
  const pieces = [];
  const records = [];
  let offset = 0;
  const words = Buffer.from("NAME Preset KNOB 1 CC 74 VALUE 12 ".repeat(8).slice(0, 247));
  for (let k = 0; k < count; k++) {
    const dump = Buffer.alloc(size - (size % 256));
    for (let at = 0, block = 0; at < dump.length; at += 256, block++) {
      dump.set([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, (block >> 7) & 0x7f, block & 0x7f], at);
      words.copy(dump, at + 9);
      dump[at + 9] = 0x41 + (k % 26);
      dump[at + 10] = 0x41 + ((k / 26) % 26 | 0);
      dump[at + 255] = 0xf7;
    }
    const name = Buffer.from(`Big ${k}.syx`);
    const fields = Buffer.alloc(26);
    fields.writeUInt16LE(20, 0);
    fields.writeUInt32LE(zlib.crc32(dump), 10);
    fields.writeUInt32LE(dump.length, 14);
    fields.writeUInt32LE(dump.length, 18);
    fields.writeUInt16LE(name.length, 22);
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4]), fields, name]);
    const central = Buffer.concat([Buffer.from([0x50, 0x4b, 1, 2, 20, 0]), fields, Buffer.alloc(14), name]);
    central.writeUInt32LE(offset, 42);
    records.push(central);
    pieces.push(local, dump);
    offset += local.length + dump.length;
  }
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(records.length, 8);
  end.writeUInt16LE(records.length, 10);
  end.writeUInt32LE(records.reduce((n, r) => n + r.length, 0), 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...pieces, ...records, end]);
}

// The import of 200 MB, into an empty library each run.
const bigFile = path.join(folder, "big.zip");
fs.writeFileSync(bigFile, bigZip(100, 2_000_000));
const big = [];
for (let run = 0; run < Number(options["big-runs"]); run++) {
  await page.evaluate(async () => {
    const section = document.getElementById("library");
    const library = section.library();
    for (const entry of await library.list()) await library.remove(entry.id);
    await section.reload();
    document.getElementById("library-status").textContent = "";
    window.frames_.watch();
    window.importStart = performance.now();
  });
  await (await page.$("#library-import")).uploadFile(bigFile);
  await page.waitForFunction(() => /^Imported/.test(document.getElementById("library-status").textContent),
    { polling: 20, timeout: 600_000 });
  const imported = await page.evaluate(() => ({ took: performance.now() - window.importStart,
    gap: window.frames_.longest(), status: document.getElementById("library-status").textContent }));
  if (!imported.status.startsWith("Imported 100 dumps")) throw new Error(imported.status);
  big.push(imported);
}

// ---- The library kept in a folder ----
// The library of 1,000 entries written into a folder (the first sync of a
// folder chosen), the page reloaded with it (the list shown, and the sync
// that finds nothing changed), a search, the same folder read into an empty
// library (with the longest frame gap meanwhile), and a backup of 128
// presets into a folder kept. Each step's result is read back from the
// folder and the store, and the bench stops where they are not what the
// step should have left.
const FOLDER = "bench-folder";
const folderFigures = { write: [], writeGap: [], list: [], synced: [], rewritten: [], search: [], searchGap: [],
  read: [], readGap: [], readRewritten: [], backup: [], backupGap: [] };
// Clicks `button` with the status emptied, until the status starts with `words`.
const clickUntil = (button, status, words) => page.evaluate(async (id, field, expected) => {
  window.syncs_ = [];
  document.getElementById(field).textContent = "";
  window.frames_.watch();
  const start = performance.now();
  document.getElementById(id).click();
  await new Promise((resolve) => {
    const check = () => (document.getElementById(field).textContent.startsWith(expected) ? resolve()
      : setTimeout(check, 5));
    check();
  });
  return { ms: performance.now() - start, gap: window.frames_.longest(),
    status: document.getElementById(field).textContent };
}, button, status, words);
const KEPT = `The library is kept in the folder "${FOLDER}" now.`;
const choose = () => clickUntil("library-folder-choose", "library-status", KEPT);
const leave = () => page.evaluate(async () => {
  await document.getElementById("library").syncFolder();
  const button = document.getElementById("library-folder-leave");
  if (!button.hidden) button.click();
  await new Promise((resolve) => {
    const check = () => (document.getElementById("library-folder-choose").hidden ? setTimeout(check, 5) : resolve());
    check();
  });
});
const emptyLibrary = () => page.evaluate(async () => {
  const section = document.getElementById("library");
  const library = section.library();
  for (const entry of await library.list()) await library.remove(entry.id);
  await section.reload();
});
const storedCount = () => page.evaluate(async () => (await document.getElementById("library").library().list()).length);
const removeFolder = () => page.evaluate(async (name) => (await navigator.storage.getDirectory())
  .removeEntry(name, { recursive: true }).catch(() => {}), FOLDER);
// The folder's files as { path: "size date" }, and how many entries its list names.
const folderNow = () => page.evaluate(async (name, manifest) => {
  const files = {};
  const walk = async (folder, prefix) => {
    for await (const [entry, handle] of folder.entries()) {
      if (handle.kind === "directory") await walk(handle, `${prefix}${entry}/`);
      else {
        const file = await handle.getFile();
        files[prefix + entry] = `${file.size} ${file.lastModified}`;
      }
    }
  };
  const root = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
  await walk(root, "");
  const listed = files[manifest]
    ? JSON.parse(await (await (await root.getFileHandle(manifest)).getFile()).text()).entries.length : 0;
  return { files, listed };
}, FOLDER, "dumpline-library.json");
// Stops the bench unless the folder holds `n` entries: a dump and a text each, and its list naming them.
function expectFolder(seen, n, step) {
  const names = Object.keys(seen.files);
  const dumps = names.filter((name) => name.endsWith(".syx")).length;
  const texts = names.filter((name) => name.endsWith(".txt")).length;
  if (dumps !== n || texts !== n || seen.listed !== n || names.length !== 2 * n + 1) {
    throw new Error(`${step}: the folder holds ${dumps} dumps, ${texts} texts and ${names.length} files, ` +
      `its list names ${seen.listed}; ${n} entries were expected`);
  }
}
// The files of `after` that are new or not as they were in `before`.
const rewritten = (before, after) => Object.keys(after.files).filter((name) => before.files[name] !== after.files[name])
  .length;

for (let run = 0; run < runs; run++) {
  await leave();
  await removeFolder();
  await fill(page, 50 + run);
  if ((await storedCount()) !== count) throw new Error("the library was not filled");
  const written = await choose();
  folderFigures.write.push(written.ms);
  folderFigures.writeGap.push(written.gap);
  const after = await folderNow();
  expectFolder(after, count, "the library written into a folder");
  // Reloaded as above: the list, and the end of the sync the page starts as it opens.
  await page.reload({ waitUntil: "load" });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  await page.reload({ waitUntil: "domcontentloaded" });
  await page.waitForFunction((n) => document.getElementById("library-count").textContent.startsWith(`${n} entries`)
    && window.syncs_.some((sync) => sync.end), { polling: "raf", timeout: 120_000 }, count);
  const opened = await page.evaluate((n) => ({ list: Object.entries(window.countsSeen_)
    .find(([text]) => text.startsWith(`${n} entries`))[1], synced: window.syncs_.find((sync) => sync.end).end,
  status: document.getElementById("library-status").textContent }), count);
  if (/From the folder/.test(opened.status)) throw new Error(`the sync after the reload read: ${opened.status}`);
  folderFigures.list.push(opened.list);
  folderFigures.synced.push(opened.synced);
  const reloaded = await folderNow();
  expectFolder(reloaded, count, "after the reload");
  folderFigures.rewritten.push(rewritten(after, reloaded));
  const searched = await page.evaluate(async () => {
    const field = document.getElementById("library-search");
    const counted = document.getElementById("library-count");
    window.frames_.watch();
    const start = performance.now();
    field.value = "value996 preset 7";
    field.dispatchEvent(new Event("input"));
    await new Promise((resolve) => {
      const check = () => (/ found of /.test(counted.textContent) ? resolve() : requestAnimationFrame(check));
      check();
    });
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const took = performance.now() - start;
    const found = counted.textContent;
    field.value = "";
    field.dispatchEvent(new Event("input"));
    return { took, gap: window.frames_.longest(), found };
  });
  if (!new RegExp(`^[1-9]\\d* entr(y|ies) found of ${count};`).test(searched.found)) {
    throw new Error(`the search in a folder's library: ${searched.found}`);
  }
  folderFigures.search.push(searched.took);
  folderFigures.searchGap.push(searched.gap);
  // The same folder read into an empty library, as a clone on another computer is.
  await leave();
  await emptyLibrary();
  if ((await storedCount()) !== 0) throw new Error("the library was not emptied");
  const read = await choose();
  if (!read.status.includes(`${count} new`)) throw new Error(read.status);
  if ((await storedCount()) !== count) throw new Error(`${await storedCount()} entries read from the folder`);
  const readBack = await folderNow();
  expectFolder(readBack, count, "after the folder was read");
  folderFigures.read.push(read.ms);
  folderFigures.readGap.push(read.gap);
  folderFigures.readRewritten.push(rewritten(reloaded, readBack));
}
// A backup of 128 presets into an empty folder kept, as above: the device
// connected anew, since the page was reloaded.
for (let run = 0; run < runs; run++) {
  await leave();
  await emptyLibrary();
  await removeFolder();
  await choose();
  expectFolder(await folderNow(), 0, "an empty library written into a folder");
  await prepareBackup();
  const took = await clickUntil("backup-start", "backup-status", "Backed up");
  if (took.status !== "Backed up 128 of 128 presets.") throw new Error(took.status);
  await page.evaluate(() => document.getElementById("library").syncFolder());
  expectFolder(await folderNow(), 128, "after the backup");
  folderFigures.backup.push(took.ms / 128 - floor);
  folderFigures.backupGap.push(took.gap);
}
await leave();
await removeFolder();

const ms = (v) => `${Math.round(v)} ms`;
rows.push([`The list shown after a reload (${count.toLocaleString("en")} entries)`, ms(median(figures.list)), "200 ms", "-"]);
rows.push(["A search right after the list", ms(median(figures.first)), "100 ms", ms(median(figures.firstGap))]);
rows.push(["A search", ms(median(figures.search)), "100 ms", ms(median(figures.searchGap))]);
rows.push(["Export of all (ZIP of .syx and .txt)", ms(median(figures.export)), "3000 ms", ms(median(figures.exportGap))]);
rows.push(["Import of that ZIP", ms(median(figures.import)), "5000 ms", ms(median(figures.importGap))]);
rows.push(["Backup of 128 presets: added per preset", ms(median(perPreset)), "20 ms", ms(median(backup.map((b) => b.gap)))]);
if (big.length) {
  rows.push([`Import of a 200 MB ZIP (100 dumps of 2 MB), median of ${big.length}`, ms(median(big.map((b) => b.took))), "-",
    ms(median(big.map((b) => b.gap)))]);
}
const f = folderFigures;
rows.push([`In a folder: the library written into it (${count.toLocaleString("en")} entries)`, ms(median(f.write)), "-",
  ms(median(f.writeGap))]);
rows.push(["In a folder: the list shown after a reload", ms(median(f.list)), "500 ms", "-"]);
rows.push(["In a folder: the sync as it opens ended (from the navigation's start)", ms(median(f.synced)), "-", "-"]);
rows.push(["In a folder: a search", ms(median(f.search)), "as without", ms(median(f.searchGap))]);
rows.push([`In a folder: ${count.toLocaleString("en")} entries read into an empty library`, ms(median(f.read)), "-",
  ms(median(f.readGap))]);
rows.push(["In a folder: backup of 128 presets, added per preset", ms(median(f.backup)), "20 ms over the above",
  ms(median(f.backupGap))]);
console.log(`${await browser.version()}\n`);
console.log(`| ${count} entries of 20 KB, medians of ${runs} | time | target | longest frame gap |`);
console.log("|---|---:|---:|---:|");
for (const row of rows) console.log(`| ${row.join(" | ")} |`);
console.log(`\nbackup totals: ${backup.map((b) => ms(b.ms)).join(", ")}`);
console.log(`folder files rewritten by the sync after a reload: ${f.rewritten.join(", ")}; ` +
  `by the read into an empty library: ${f.readRewritten.join(", ")}`);
if (big.length) console.log(`200 MB imports: ${big.map((b) => `${ms(b.took)} (longest gap ${ms(b.gap)})`).join(", ")}`);

await browser.close();
server.close();
fs.rmSync(folder, { recursive: true, force: true });
fs.rmSync(profile, { recursive: true, force: true });
