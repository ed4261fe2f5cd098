// Mutation testing of the page's logic: StrykerJS changes one operator,
// condition or constant at a time in the modules below and runs the unit
// tests (node's own test module, as the web preset runs them) against each
// change. A change that no test notices is a survivor. Run by
// bench/mutation/run.sh from the top of the source tree; .ci/run then holds
// each module to the bar with check.mjs.

import fs from "node:fs";

// The modules of web/src whose logic runs without a browser, each held to the
// bar: one line each, so that a module joins with a line. Out stay those that
// only a browser runs:
// - page, the sections' wiring (document/section, midi/section, library/view)
//   and views (document/view, editor, midi/views, library/list_view,
//   library/folder_view): elements and events of the page;
// - document/open, document/make_dump, document/files: the open road, the
//   dump made of the editor's text and the files chosen or dropped, each
//   driven by the editor and the page's inputs (the browser tests run them);
// - converter/worker: the console tool in WebAssembly, in a worker;
// - common/clock, common/clock_worker, library/zip_workers: workers started
//   and timed by the browser.
// library/zip_worker is in: it runs in node, the tests run it in their thread
// (tests/web/unit/library/zip_worker.test.mjs).
export const MODULES = [
  "common/bytes",
  "common/codec",
  "common/ids",
  "common/names",
  "common/pace",
  "common/save_links",
  "common/wording",
  "common/workers",
  "comparison/compare",
  "comparison/compare_view",
  "converter/converter",
  "document/doc_field",
  "document/doc_state",
  "document/find",
  "document/text_marks",
  "document/text_slices",
  "library/actions",
  "library/answers",
  "library/backup",
  "library/backup_words",
  "library/database",
  "library/export",
  "library/files",
  "library/folder",
  "library/folder_io",
  "library/import",
  "library/layout",
  "library/opening",
  "library/placeholders",
  "library/profile",
  "library/state",
  "library/storage",
  "library/store",
  "library/word_index",
  "library/zip_io",
  "library/zip_worker",
  "midi/fields",
  "midi/state",
  "midi/words",
  "transfer/receive",
  "transfer/send",
  "transfer/verify",
];

// The unit test files, the quick and narrow ones first: a change is tried
// against the files that reach it one at a time until one fails, so those
// that reach most of the library (its model, its folder, store and Export on
// a stand-in database, the ZIPs) come last, where only the changes that the
// others let through wait for them. (Named one by one: glob keeps the order
// of names, not that of a pattern's matches.)
const LAST = ["library/zip_io", "library/import_export", "library/store", "library/folder", "document/doc_state_model",
  "library/section_model"];
const rank = (file) => LAST.findIndex((name) => file.endsWith(`/${name}.test.mjs`));
const testFiles = fs.readdirSync("tests/web/unit", { recursive: true })
  .filter((file) => file.endsWith(".test.mjs")).map((file) => `tests/web/unit/${file}`)
  .sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : 1));

export default {
  mutate: MODULES.map((name) => `web/src/${name}.js`),
  // Each unit test file runs on its own in node, which prints its results as
  // TAP; a mutant is tried only against the files whose tests reach its code.
  // (Running every file for every mutant through the command runner gave the
  // same figures within a few timeouts, in twice the time.)
  testRunner: "tap",
  tap: { testFiles },
  coverageAnalysis: "perTest",
  // Only the page's modules and their unit tests are copied to the sandbox.
  ignorePatterns: ["/*", "!/web", "/web/*", "!/web/src", "!/tests", "/tests/*", "!/tests/web",
    "/tests/web/*", "!/tests/web/unit"],
  tempDirName: "build/mutation/sandbox",
  reporters: ["clear-text", "progress", "html", "json"],
  htmlReporter: { fileName: "build/mutation/report.html" },
  jsonReporter: { fileName: "build/mutation/report.json" },
  // Two cores: CI's machine may have no more, and a developer's is shared.
  concurrency: 2,
  // A mutant that makes a loop endless is cut off: 2 s beyond one and a half
  // times the tests' own time, measured in the same run (the longest file
  // takes about a second). Such mutants are most of the run's time.
  timeoutMS: 2000,
};
