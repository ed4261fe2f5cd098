// Mutation testing of the page's logic: StrykerJS changes one operator,
// condition or constant at a time in the modules below and runs the unit
// tests (node's own test module, as the web preset runs them) against each change.
// A change that no test notices is a survivor. Run by bench/mutation/run.sh
// from the top of the source tree; a benchmark, not a gate.

// The modules of web/src whose logic the unit tests reach without a browser:
// a module joins this list once tests/web/unit tests it. The wiring that
// only a browser reaches (page, editor, midi, worker) stays out.
const MODULES = ["common/codec", "comparison/compare", "common/ids", "common/names", "transfer/receive",
  "transfer/send", "document/doc_state", "document/doc_field", "document/find", "common/wording", "library/backup",
  "library/placeholders", "library/files", "library/store", "library/state", "library/actions"];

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
  // Two cores are shared with everything else on a developer's machine.
  concurrency: 2,
  // A mutant that makes a loop endless is cut off.
  timeoutMS: 10000,
};
