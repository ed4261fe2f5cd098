#!/usr/bin/env node
// Times a backup of 20 presets in front and behind another tab, in headless
// Chromium and Firefox ESR, and prints a table: medians of three, and how
// many times slower behind. A browser holds a tab's timers in the
// background (Firefox to one a second); the backup's clock runs in a worker
// of its own so that it does not. The stand-in device answers each request
// in 20 ms with a dump of 24 messages, timed by messages (which a hidden
// tab does not hold back), as a device's bytes come whatever the tab.
//   cmake --workflow --preset web &&
//   node bench/background_bench.mjs --site build/web/site --chromium /usr/bin/chromium \
//        --firefox /usr/bin/firefox-esr --modules build/web/browser_test/node_modules
import { createRequire } from "node:module";
import path from "node:path";
import { parseArgs } from "node:util";
import { serve } from "../tests/web/harness.mjs";

const { values: options } = parseArgs({
  options: {
    site: { type: "string" },
    chromium: { type: "string" },
    firefox: { type: "string" },
    modules: { type: "string" },
    runs: { type: "string", default: "3" },
  },
});
const puppeteer = createRequire(path.join(path.resolve(options.modules), "x.js"))("puppeteer-core");
const server = await serve(path.resolve(options.site));
const address = `http://127.0.0.1:${server.address().port}/`;
const PRESETS = 20;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function standIn() {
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
  const input = { id: "in", name: "Stand-in input (bench)", type: "input", state: "connected", onmidimessage: null };
  window.benchRun = 0;
  const output = { id: "out", name: "Stand-in output (bench)", type: "output", state: "connected",
    send(data) {
      const n = data[7];
      after(20).then(() => {
        for (let block = 0; block < 24; block++) {
          const message = new Uint8Array(40);
          message.set([0xf0, 0x00, 0x20, 0x32, 0x00, 0x15, 0x20, 0, block]);
          // Each preset of each run a dump of its own.
          message.set([n, window.benchRun], 9);
          for (let k = 11; k < 39; k++) message[k] = (k + block) & 0x7f;
          message[39] = 0xf7;
          input.onmidimessage?.({ data: message });
        }
      });
    } };
  const access = { inputs: new Map([["in", input]]), outputs: new Map([["out", output]]), onstatechange: null };
  Navigator.prototype.requestMIDIAccess = async () => access;
}

// The time of a backup of PRESETS presets in `page`, in front or behind `other`.
async function backUp(page, other, behind, run) {
  await (behind ? other : page).bringToFront();
  await page.evaluate((k) => {
    window.benchRun = k;
    document.getElementById("backup-status").textContent = "";
    window.benchStart = performance.now();
    document.getElementById("backup-start").click();
  }, run);
  // A page that draws its summary only once shown may never end behind: said as such.
  const ended = await page.waitForFunction(() => /^Backed up/.test(document.getElementById("backup-status").textContent),
    { polling: 50, timeout: 120_000 }).then(() => true, () => false);
  if (!ended) return { ms: Infinity, hidden: behind, status: `Backed up ${PRESETS} of ${PRESETS} presets.` };
  return page.evaluate(() => ({ ms: performance.now() - window.benchStart,
    hidden: document.visibilityState === "hidden", status: document.getElementById("backup-status").textContent }));
}

const rows = [];
for (const [engine, executablePath] of [["Chromium", options.chromium], ["Firefox ESR", options.firefox]]) {
  if (!executablePath) continue;
  const browser = await puppeteer.launch(engine === "Chromium"
    ? { executablePath, headless: true, args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] }
    : { browser: "firefox", executablePath, headless: true });
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(standIn);
  await page.goto(address, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("library").library?.() !== null);
  await page.click("#midi-connect");
  await page.waitForFunction(() => !document.getElementById("midi-output").disabled);
  for (const [id, value] of [["request", "F0 00 20 32 00 15 30 {n} F7"], ["silence", "100"], ["pause", "20"],
    ["backup-from", "0"], ["backup-to", String(PRESETS - 1)], ["backup-timeout", "1000"]]) {
    await page.$eval(`#${id}`, (input, v) => { input.value = v; }, value);
  }
  const other = await browser.newPage();
  const times = { front: [], behind: [] };
  for (let run = 0; run < Number(options.runs); run++) {
    for (const behind of [false, true]) {
      // Once a backup has not ended behind, the page is still at it: no more runs.
      if (times.behind.includes(Infinity)) break;
      const took = await backUp(page, other, behind, 2 * run + Number(behind));
      if (took.hidden !== behind || took.status !== `Backed up ${PRESETS} of ${PRESETS} presets.`) {
        throw new Error(`${engine}: ${JSON.stringify(took)}`);
      }
      times[behind ? "behind" : "front"].push(took.ms);
    }
  }
  const front = median(times.front);
  const behind = median(times.behind);
  const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : "not ended in 120 s");
  rows.push([engine, ms(front), ms(behind), Number.isFinite(behind) ? (behind / front).toFixed(2) : "-"]);
  await browser.close();
}
server.close();
console.log(`| A backup of ${PRESETS} presets, medians of ${options.runs} | in front | behind another tab | behind / in front |`);
console.log("|---|---:|---:|---:|");
for (const row of rows) console.log(`| ${row.join(" | ")} |`);
