// Mutation testing of the page's logic: StrykerJS changes one operator,
// condition or constant at a time in the modules below and runs the unit
// tests (node's own test module, as the web preset runs them) against each change.
// A change that no test notices is a survivor. Run by bench/mutation/run.sh
// from the top of the source tree; a benchmark, not a gate.

// The modules of web/src whose logic the unit tests reach without a browser:
// a module joins this list once tests/web/unit tests it. The wiring that
// only a browser reaches (page, editor, midi, worker) stays out.
const MODULES = ["codec", "compare", "ids", "names", "receive", "send"];

export default {
  mutate: MODULES.map((name) => `web/src/${name}.js`),
  // All unit tests in one node process for every mutant; its exit status
  // tells whether any failed. (The TAP runner, which runs only the files that
  // reach a mutant, saw the first failing test of a file and no later one,
  // and so counted caught mutants as survivors.)
  testRunner: "command",
  commandRunner: { command: "node bench/mutation/unit_tests.mjs tests/web/unit" },
  coverageAnalysis: "off",
  // Only the page's modules and their unit tests are copied to the sandbox.
  ignorePatterns: ["/*", "!/web", "/web/*", "!/web/src", "!/tests", "/tests/*", "!/tests/web",
    "/tests/web/*", "!/tests/web/unit", "!/bench", "/bench/*", "!/bench/mutation",
    "/bench/mutation/*", "!/bench/mutation/unit_tests.mjs"],
  tempDirName: "build/mutation/sandbox",
  reporters: ["clear-text", "progress", "html", "json"],
  htmlReporter: { fileName: "build/mutation/report.html" },
  jsonReporter: { fileName: "build/mutation/report.json" },
  // Two cores are shared with everything else on a developer's machine.
  concurrency: 2,
  // A mutant that makes a loop endless is cut off.
  timeoutMS: 10000,
};
