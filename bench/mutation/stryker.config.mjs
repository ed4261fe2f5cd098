// Mutation testing of the page's logic: StrykerJS changes one operator,
// condition or constant at a time in the modules below and runs the unit
// tests (node's own test module, as the web preset runs them) against each
// change. A change that no test notices is a survivor. Run by
// bench/mutation/run.sh from the top of the source tree; .ci/run then holds
// each module to the bar with check.mjs.

// The modules of web/src whose logic runs without a browser, each held to the
// bar: one line each, so that a module joins with a line. The wiring that only
// a browser reaches (page, the document's and the MIDI section's wiring and
// views, editor, worker, the library's view) stays out.
export const MODULES = [
  "common/codec",
  "common/ids",
  "common/names",
  "common/pace",
  "common/save_links",
  "common/wording",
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
  "library/export",
  "library/files",
  "library/folder",
  "library/import",
  "library/layout",
  "library/placeholders",
  "library/profile",
  "library/state",
  "library/zip_io",
  "midi/fields",
  "midi/state",
  "midi/words",
  "transfer/receive",
  "transfer/send",
  "transfer/verify",
];

export default {
  mutate: MODULES.map((name) => `web/src/${name}.js`),
  // Each unit test file runs on its own in node, which prints its results as
  // TAP; a mutant is tried only against the files whose tests reach its code.
  // (Running every file for every mutant through the command runner gave the
  // same figures within a few timeouts, in twice the time.)
  testRunner: "tap",
  tap: { testFiles: ["tests/web/unit/**/*.test.mjs"] },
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
