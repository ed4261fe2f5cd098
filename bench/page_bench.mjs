#!/usr/bin/env node
// Times the web page in headless Chromium beside the console tool on the same
// files, and prints a table: a 5 MB dump and a 5 MB text with 300 invalid
// lines, opened in the page: from the choice of the file to the status that
// says it is done (the result, with the text put into the editor), and to the
// first frame painted after it; the longest task on the page's main thread;
// how long a click waits for its answer, made while the file is converted
// and made right when the text is put into the editor; and one key typed into
// the 5 MB text. The console tool converts the same file to /dev/null.
//   cmake --workflow --preset web && cmake --workflow --preset release &&
//   node bench/page_bench.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --modules build/web/browser_test/node_modules --program build/release/dumpline
import { execFileSync, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";

const { values: options } = parseArgs({
  options: {
    site: { type: "string" },
    chromium: { type: "string" },
    modules: { type: "string" },
    program: { type: "string" },
    runs: { type: "string", default: "3" },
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

const text = path.join(folder, "invalid-5MB.txt");
fs.writeFileSync(text, presetText(5_000_000, 300));
const dump = path.join(folder, "clean-5MB.syx");
fs.writeFileSync(path.join(folder, "clean.txt"), presetText(5_000_000, 0));
execFileSync(options.program, ["-i", path.join(folder, "clean.txt"), "-o", dump], { stdio: "ignore" });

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

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".svg": "image/svg+xml", ".wasm": "application/wasm" };
const site = path.resolve(options.site);
const server = http.createServer((request, response) => {
  const name = new URL(request.url, "http://127.0.0.1").pathname.replace(/^\/$/, "/index.html");
  const file = path.join(site, path.normalize(name));
  if (!file.startsWith(site) || !fs.existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
  return response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dumpline-chromium-"));
const browser = await puppeteer.launch({
  executablePath: options.chromium, headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`],
});

// Watches the page's main thread: its longest task, and the answer to a click.
function watch() {
  window.bench = { longest: 0, answered: 0, statusAtAnswer: "", clicks: 0 };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.bench.longest = Math.max(window.bench.longest, entry.duration);
  }).observe({ type: "longtask" });
  document.getElementById("text-heading").addEventListener("click", () => {
    window.bench.answered = performance.now();
    window.bench.clicks++;
    window.bench.statusAtAnswer = document.getElementById("file-status").textContent;
  });
}

async function openOnce(file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
  await page.evaluate(watch);
  const started = Date.now();
  await (await page.$("#file")).uploadFile(file);
  // A click while the page is converting: how long until the page answers it.
  const clicked = await page.evaluate(() => performance.now());
  await page.click("#text-heading");
  await page.waitForFunction(() => window.bench.answered > 0, { timeout: 600_000 });
  const during = await page.evaluate(() => ({ ...window.bench }));
  // The status is set in the same task that puts the text into the editor.
  await page.waitForFunction(() => {
    const status = document.getElementById("file-status").textContent;
    return status !== "" && !status.startsWith("Converting");
  }, { timeout: 3_600_000, polling: "mutation" });
  const seconds = (Date.now() - started) / 1000;
  const clickedAfter = await page.evaluate(() => performance.now());
  await page.click("#text-heading");
  await page.waitForFunction(() => window.bench.clicks === 2, { timeout: 600_000 });
  const afterClick = await page.evaluate(() => window.bench.answered) - clickedAfter;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const painted = (Date.now() - started) / 1000;
  const bench = { ...during, longest: await page.evaluate(() => window.bench.longest) };
  const status = await page.$eval("#file-status", (s) => s.textContent);
  const messages = await page.$$eval("#messages li", (list) => list.length);
  return { page, seconds, painted, longest: bench.longest, click: bench.answered - clicked,
    afterClick, duringRun: bench.statusAtAnswer.startsWith("Converting"), status, messages };
}

// One key typed at the end of the 5 MB text, and the pause that converts it again.
async function typeOnce(page) {
  await page.evaluate(() => { window.bench.longest = 0; });
  await page.$eval("#text", (area) => { area.focus(); area.setSelectionRange(area.value.length, area.value.length); });
  const started = Date.now();
  await page.keyboard.type("x");
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  const keySeconds = (Date.now() - started) / 1000;
  await page.waitForFunction(() => document.getElementById("text-status").textContent !== "", { timeout: 600_000 });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  return { keySeconds, longest: await page.evaluate(() => window.bench.longest) };
}

const rows = [];
for (const [name, file] of [["5 MB dump", dump], ["5 MB text, 300 invalid lines", text]]) {
  const console = consoleSeconds(file);
  const results = [];
  const typing = [];
  for (let k = 0; k < runs; k++) {
    const result = await openOnce(file);
    if (file === text) typing.push(await typeOnce(result.page));
    await result.page.close();
    results.push(result);
  }
  rows.push({ name, console, results, typing });
}
await browser.close();
server.close();
fs.rmSync(folder, { recursive: true, force: true });
fs.rmSync(profile, { recursive: true, force: true });

const f = (x, digits = 2) => x.toFixed(digits);
console.log(`Chromium ${execFileSync(options.chromium, ["--version"]).toString().trim()}, ${runs} runs each, medians`);
console.log("");
console.log("| input | console s | page: result s | result / console | page: painted s | longest main-thread task ms | click during the conversion, answered in ms | click as the text is put in, answered in ms | messages |");
console.log("|---|---|---|---|---|---|---|---|---|");
for (const row of rows) {
  const page = median(row.results.map((r) => r.seconds));
  const during = row.results.filter((r) => r.duringRun).length;
  console.log(`| ${row.name} | ${f(row.console, 3)} | ${f(page)} | ${f(page / row.console, 0)} | ` +
    `${f(median(row.results.map((r) => r.painted)))} | ` +
    `${f(median(row.results.map((r) => r.longest)), 0)} (max ${f(Math.max(...row.results.map((r) => r.longest)), 0)}) | ` +
    `${f(median(row.results.map((r) => r.click)), 0)} (${during} of ${row.results.length} while converting) | ` +
    `${f(median(row.results.map((r) => r.afterClick)), 0)} | ${row.results[0].messages} |`);
}
for (const row of rows.filter((r) => r.typing.length)) {
  console.log("");
  console.log(`One key typed into the ${row.name}: to the next frame ${f(median(row.typing.map((t) => t.keySeconds)), 3)} s; ` +
    `longest main-thread task from the key to the conversion after the pause: ${f(median(row.typing.map((t) => t.longest)), 0)} ms`);
}
for (const row of rows) console.log(`${row.name}: ${row.results[0].status}`);
