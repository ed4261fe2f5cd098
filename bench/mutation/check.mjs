#!/usr/bin/env node
// Holds the page's logic to the bar of its mutation test: reads StrykerJS's
// JSON report (bench/mutation/run.sh writes it) and prints, module by module,
// how many of the changes the unit tests reach they catch, and how many they
// do not reach at all. Exits with status 1 when a module of the config's list
// falls below the bar (or is not in the report), 0 otherwise.
//   node bench/mutation/check.mjs [build/mutation/report.json]
//
// Caught: killed, or timed out (a change that makes a test run on forever is
// noticed). Reached: caught or survived. Unreached: no test runs the code.
// Changes disabled by a `// Stryker disable` comment, and those that do not
// run at all (a compile or runtime error), count for neither.
import fs from "node:fs";
import { pathToFileURL } from "node:url";
import { MODULES } from "./stryker.config.mjs";

export const BAR = { caught: 0.9, unreached: 0.05 };

// The counts of one module's mutants, by what became of them.
export function countsOf(mutants) {
  const counts = { mutants: mutants.length, killed: 0, timedOut: 0, survived: 0, unreached: 0, ignored: 0 };
  for (const { status } of mutants) {
    if (status === "Killed") counts.killed++;
    else if (status === "Timeout") counts.timedOut++;
    else if (status === "Survived") counts.survived++;
    else if (status === "NoCoverage") counts.unreached++;
    else if (status === "Ignored") counts.ignored++;
  }
  const reached = counts.killed + counts.timedOut + counts.survived;
  counts.caught = reached ? (counts.killed + counts.timedOut) / reached : null;
  counts.unreachedShare = reached + counts.unreached ? counts.unreached / (reached + counts.unreached) : 0;
  counts.ok = (counts.caught ?? 1) >= BAR.caught && counts.unreachedShare <= BAR.unreached;
  return counts;
}

// The table's lines and whether every module of `modules` meets the bar, of
// the report `report` (Stryker's JSON: files by path, each with its mutants).
export function check(report, modules) {
  const percent = (share) => (share === null ? "-" : `${(100 * share).toFixed(1)} %`);
  const lines = ["| module | mutants | killed | timed out | survived | unreached | disabled | caught of reached " +
    "| unreached | bar |", "|---|---|---|---|---|---|---|---|---|---|"];
  let ok = true;
  for (const module of modules) {
    const file = report.files[`web/src/${module}.js`];
    if (!file) {
      lines.push(`| ${module} | not in the report | | | | | | | | below |`);
      ok = false;
      continue;
    }
    const c = countsOf(file.mutants);
    ok &&= c.ok;
    lines.push(`| ${module} | ${c.mutants} | ${c.killed} | ${c.timedOut} | ${c.survived} | ${c.unreached} | ` +
      `${c.ignored} | ${percent(c.caught)} | ${percent(c.unreachedShare)} | ${c.ok ? "met" : "below"} |`);
  }
  return { lines, ok };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const path = process.argv[2] ?? "build/mutation/report.json";
  const { lines, ok } = check(JSON.parse(fs.readFileSync(path, "utf8")), MODULES);
  console.log(lines.join("\n"));
  console.log(ok ? `Every module meets the bar: ${100 * BAR.caught} % of the changes reached caught, ` +
    `at most ${100 * BAR.unreached} % unreached.`
    : `Below the bar: each module needs ${100 * BAR.caught} % of the changes its tests reach caught, ` +
      `and at most ${100 * BAR.unreached} % of its changes unreached.`);
  process.exit(ok ? 0 : 1);
}
