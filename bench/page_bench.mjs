#!/usr/bin/env node
// Times the web page in headless Chromium beside the console tool on the same
// files, and prints tables: a 5 MB dump, a 5 MB text with 300 invalid lines
// and a 50 MB dump, opened in the page: from the choice of the file to the
// worker's reply (the tool's run), to the status that says the text is shown
// with its messages placed, and the longest gap between two painted frames
// from the choice until a second after; saving the text (its bytes made and
// handed to the browser) and the gap between frames meanwhile; and keys
// typed into the 5 MB text and into a 1 KB text, from the key to the next
// frame. The console tool converts the same file to /dev/null.
//   cmake --workflow --preset web && cmake --workflow --preset release &&
//   node bench/page_bench.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --modules build/web/browser_test/node_modules --program build/release/dumpline
// With --actions, it times instead what a user does with a large document,
// in Chromium or (--firefox /usr/bin/firefox-esr) in Firefox: a 50 MB dump and
// a 50 MB text opened, a search (Ctrl+F, Enter) to the last line, a key typed
// at the end and the pause after it (the text converted again), and the
// edited text saved: the longest gap between two painted frames in each, and
// for a 5 MB text the search's main-thread work (Chromium's task time).
import { execFileSync, spawnSync } from "node:child_process";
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
    modules: { type: "string" },
    program: { type: "string" },
    runs: { type: "string", default: "5" },
    // For a page without this editor (an older build, for comparison).
    "skip-keys": { type: "boolean", default: false },
    actions: { type: "boolean", default: false },
    firefox: { type: "string" },
  },
});
const puppeteer = createRequire(path.join(path.resolve(options.modules), "x.js"))("puppeteer-core");
const runs = Number(options.runs);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-page-bench-"));

// A preset-like text of about `size` bytes, of which `invalidCount` lines,
// spread evenly, hold a letter that is no ASCII.
function presetText(size, invalidCount) {
  const words = ["KNOB", "PAD", "CC", "NOTE", "CHANNEL", "MIN", "MAX", "VALUE", "TOGGLE"];
  const lines = [];
  let total = 0;
  for (let n = 0; total < size; n++) {
    const line = `${n % 3 ? "  " : ""}${words[n % words.length]} ${n % 128} ${words[(n * 7) % words.length]} ${n}`;
    lines.push(line);
    total += line.length + 1;
  }
  const step = Math.floor(lines.length / (invalidCount + 1));
  for (let k = 1; k <= invalidCount; k++) lines[k * step] += " caf\u00e9";
  return Buffer.from(`${lines.join("\n")}\n`);
}

function dumpOf(size) {
  const textFile = path.join(folder, `clean-${size}.txt`);
  fs.writeFileSync(textFile, presetText(size, 0));
  const dumpFile = path.join(folder, `clean-${size}.syx`);
  execFileSync(options.program, ["-i", textFile, "-o", dumpFile], { stdio: "ignore" });
  return dumpFile;
}

const text = path.join(folder, "invalid-5MB.txt");
fs.writeFileSync(text, presetText(5_000_000, 300));
const small = path.join(folder, "small-1KB.txt");
fs.writeFileSync(small, presetText(1_000, 0));
const inputs = options.actions ? [] : [["5 MB dump", dumpOf(5_000_000)], ["5 MB text, 300 invalid lines", text],
  ["50 MB dump", dumpOf(50_000_000)]];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function consoleSeconds(file) {
  const times = [];
  for (let k = 0; k < 5; k++) {
    const start = process.hrtime.bigint();
    spawnSync(options.program, ["-i", file, "-o", "/dev/null"], { stdio: "ignore" });
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return median(times);
}

const site = path.resolve(options.site);
const server = await serve(site);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-chromium-"));
const browser = options.actions ? null : await puppeteer.launch({
  executablePath: options.chromium, headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`],
});

// In the page before its scripts: every painted frame's time, and when each
// request went to the worker and its reply came back.
function instrument() {
  window.bench = { frames: [], replies: [] };
  const frame = (time) => {
    window.bench.frames.push(time);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const Original = window.Worker;
  window.Worker = class extends Original {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", () => window.bench.replies.push(performance.now()));
    }
  };
}

// The longest gap between two painted frames from `from` to `to` (page times).
const longestGap = (page, from, to) => page.evaluate((start, end) => {
  const frames = window.bench.frames.filter((t) => t >= start && t <= end);
  return frames.slice(1).reduce((most, t, k) => Math.max(most, t - frames[k]), 0);
}, from, to);

const settle = (page, ms) => page.evaluate((wait) => new Promise((resolve) => setTimeout(resolve, wait)), ms);

async function openPage() {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.evaluateOnNewDocument(instrument);
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
  return page;
}

async function openOnce(file) {
  const page = await openPage();
  const started = await page.evaluate(() => performance.now());
  await (await page.$("#file")).uploadFile(file);
  await page.waitForFunction(() => {
    const status = document.getElementById("file-status").textContent;
    return status !== "" && !status.startsWith("Converting");
  }, { timeout: 600_000, polling: "mutation" });
  const shown = await page.evaluate(() => performance.now());
  await settle(page, 1000);
  const reply = await page.evaluate(() => window.bench.replies.at(-1));
  const gap = await longestGap(page, started, shown + 1000);
  const messages = await page.$$eval("#messages li", (list) => list.length);
  const status = await page.$eval("#file-status", (s) => s.textContent);
  // Saving the text: its bytes are made when the link is followed.
  const saveStarted = await page.evaluate(() => performance.now());
  await page.evaluate(() => document.getElementById("save-text").dispatchEvent(new MouseEvent("click")));
  const saved = await page.evaluate(() => performance.now());
  await settle(page, 500);
  const saveGap = await longestGap(page, saveStarted, saved + 500);
  return { page, reply: (reply - started) / 1000, shown: (shown - started) / 1000, gap, messages,
    status, save: (saved - saveStarted) / 1000, saveGap };
}

// Keys typed at the end of the text open in `page`, each to the next frame.
async function typeKeys(page, count) {
  await page.$eval("#text", (element) => {
    const { view } = element.editor;
    view.focus();
    view.dispatch({ selection: { anchor: view.state.doc.length } });
  });
  const times = [];
  for (let k = 0; k < count; k++) {
    const started = await page.evaluate(() => performance.now());
    await page.keyboard.type("x");
    const painted = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    times.push(painted - started);
    await settle(page, 100);
  }
  return median(times);
}

if (options.actions) await timeActions();

const rows = [];
for (const [name, file] of inputs) {
  const consoleTime = consoleSeconds(file);
  const results = [];
  for (let k = 0; k < runs; k++) {
    const result = await openOnce(file);
    if (file === text && !options["skip-keys"]) result.key = await typeKeys(result.page, 9);
    await result.page.close();
    results.push(result);
  }
  rows.push({ name, consoleTime, results });
}
let smallKey = null;
if (!options["skip-keys"]) {
  const smallPage = await openPage();
  await (await smallPage.$("#file")).uploadFile(small);
  await smallPage.waitForFunction(() => /converted/.test(document.getElementById("file-status").textContent));
  smallKey = await typeKeys(smallPage, 9);
}
await browser.close();
server.close();
fs.rmSync(folder, { recursive: true, force: true });
fs.rmSync(profile, { recursive: true, force: true });

const f = (x, digits = 2) => x.toFixed(digits);
const m = (results, key) => median(results.map((r) => r[key]));
console.log(`Chromium ${execFileSync(options.chromium, ["--version"]).toString().trim()}, ${runs} runs each, medians`);
console.log("");
console.log("| input | console s | worker's reply s | reply / console | text shown, messages placed s | longest frame gap ms | save s | frame gap while saving ms | messages |");
console.log("|---|---|---|---|---|---|---|---|---|");
for (const row of rows) {
  const maxGap = Math.max(...row.results.map((r) => r.gap));
  console.log(`| ${row.name} | ${f(row.consoleTime, 3)} | ${f(m(row.results, "reply"))} | ` +
    `${f(m(row.results, "reply") / row.consoleTime, 1)} | ${f(m(row.results, "shown"))} | ` +
    `${f(m(row.results, "gap"), 0)} (max ${f(maxGap, 0)}) | ${f(m(row.results, "save"))} | ` +
    `${f(m(row.results, "saveGap"), 0)} | ${row.results[0].messages} |`);
}
const typed = rows.find((row) => row.results[0].key !== undefined);
if (typed) {
  const bigKey = m(typed.results, "key");
  console.log("");
  console.log(`A key typed, to the next frame: ${f(bigKey, 1)} ms in the ${typed.name}, ${f(smallKey, 1)} ms in a 1 KB text ` +
    `(${f(bigKey / smallKey, 1)} times)`);
}
console.log("");
let total = 0;
console.log("| file | bytes | compressed (gzip -9) |");
console.log("|---|---|---|");
for (const name of fs.readdirSync(site).sort()) {
  const bytes = fs.readFileSync(path.join(site, name));
  const packed = zlib.gzipSync(bytes, { level: 9 }).length;
  if (name !== "dumpline-offline.html") total += packed;
  console.log(`| ${name} | ${bytes.length} | ${packed} |`);
}
console.log(`| what a browser loads to open the page | | ${total} |`);
for (const row of rows) console.log(`${row.name}: ${row.results[0].status}`);

// ---- What a user does with a large document (--actions) ----

async function timeActions() {
  const firefox = options.firefox !== undefined;
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-bench-downloads-"));
  const chosen = await (firefox
    ? puppeteer.launch({ browser: "firefox", executablePath: options.firefox, headless: true,
      extraPrefsFirefox: { "browser.download.folderList": 2, "browser.download.dir": downloads,
        "browser.download.useDownloadDir": true, "browser.download.always_ask_before_handling_new_types": false } })
    : puppeteer.launch({ executablePath: options.chromium, headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", `--user-data-dir=${fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-chromium-"))}`] }));
  const text50 = path.join(folder, "text-50MB.txt");
  fs.writeFileSync(text50, presetText(50_000_000, 0));
  const text5 = path.join(folder, "text-5MB.txt");
  fs.writeFileSync(text5, presetText(5_000_000, 0));
  const cases = [["50 MB dump", dumpOf(50_000_000)], ["50 MB text", text50], ["5 MB text", text5]];
  const now = (page) => page.evaluate(() => performance.now());
  const taskTime = async (page) => (firefox ? 0
    : (await page.metrics()).TaskDuration * 1000);

  async function once(file) {
    const page = await chosen.newPage();
    page.on("dialog", (dialog) => dialog.accept());
    await page.setViewport({ width: 1280, height: 800 });
    await page.evaluateOnNewDocument(instrument);
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
    const result = {};
    // Open.
    let started = await now(page);
    await (await page.$("#file")).uploadFile(file);
    await page.waitForFunction(() => {
      const status = document.getElementById("file-status").textContent;
      return status !== "" && !status.startsWith("Converting");
    }, { timeout: 600_000, polling: 200 });
    const shown = await now(page);
    await settle(page, 1000);
    result.open = await longestGap(page, started, shown + 1000);
    result.openS = (shown - started) / 1000;
    // Search to the last line: its text holds its number, found once.
    const last = await page.$eval("#text", (element) => {
      const { view } = element.editor;
      view.focus();
      view.dispatch({ selection: { anchor: 0 } });
      const { doc } = view.state;
      return doc.line(doc.lines - 1).text.trim();
    });
    await page.keyboard.down("Control");
    await page.keyboard.press("f");
    await page.keyboard.up("Control");
    await page.keyboard.type(last);
    await settle(page, 500);
    const tasksBefore = await taskTime(page);
    started = await now(page);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => {
      const { view } = document.getElementById("text").editor;
      return view.state.doc.lineAt(view.state.selection.main.head).number >= view.state.doc.lines - 1;
    }, { timeout: 600_000, polling: 20 });
    const found = await now(page);
    result.searchWork = (await taskTime(page)) - tasksBefore;
    result.searchMs = found - started;
    await settle(page, 300);
    result.search = await longestGap(page, started, found + 300);
    await page.keyboard.press("Escape");
    // A key at the end, and the pause after it: done when the worker's reply
    // to the conversion has come and a second has passed.
    const replies = await page.evaluate(() => window.bench.replies.length);
    await page.$eval("#text", (element) => {
      const { view } = element.editor;
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    started = await now(page);
    await page.keyboard.type("x");
    await page.waitForFunction((count) => window.bench.replies.length > count, { timeout: 600_000, polling: 200 },
      replies);
    const replied = await now(page);
    await settle(page, 1000);
    result.key = await longestGap(page, started, replied + 1000);
    // Save the edited text.
    started = await now(page);
    await page.evaluate(() => document.getElementById("save-text").dispatchEvent(new MouseEvent("click")));
    const saved = await now(page);
    await settle(page, 1000);
    result.save = await longestGap(page, started, saved + 1000);
    await page.close();
    return result;
  }

  const rows = [];
  for (const [name, file] of cases) {
    const results = [];
    for (let k = 0; k < runs; k++) results.push(await once(file));
    rows.push({ name, results });
  }
  const version = firefox ? (await chosen.version()) : execFileSync(options.chromium, ["--version"]).toString().trim();
  await chosen.close();
  server.close();
  fs.rmSync(folder, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
  const f = (x, digits = 0) => x.toFixed(digits);
  const m = (results, key) => median(results.map((r) => r[key]));
  const most = (results, key) => Math.max(...results.map((r) => r[key]));
  console.log(`${version}, ${runs} runs each, medians (max); longest gap between painted frames, ms`);
  console.log("");
  console.log("| input | opened s | open | search to the last line | search s | search main-thread ms | a key and its pause | save after the edit |");
  console.log("|---|---|---|---|---|---|---|---|");
  for (const { name, results } of rows) {
    const cell = (key) => `${f(m(results, key))} (${f(most(results, key))})`;
    console.log(`| ${name} | ${f(m(results, "openS"), 2)} | ${cell("open")} | ${cell("search")} | ` +
      `${f(m(results, "searchMs") / 1000, 2)} | ${firefox ? "-" : f(m(results, "searchWork"))} | ${cell("key")} | ${cell("save")} |`);
  }
  process.exit(0);
}
