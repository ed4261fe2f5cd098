// How many random sequences a model test (fast-check) tries. By default the
// counts the tests name. Under mutation testing (bench/mutation/run.sh) each
// change of a module runs the model tests again, so there
// DUMPLINE_MODEL_RUNS scales the counts down (0.1: a tenth, at least one), a
// failure ends the test at once instead of being shrunk to a shortest
// sequence, and DUMPLINE_MODEL_SEED, where set, makes the sequences the same
// from run to run, so that a change is caught or not whichever run tries it.
export function modelRuns(numRuns) {
  const scale = process.env.DUMPLINE_MODEL_RUNS;
  if (scale === undefined || scale === "") return { numRuns };
  if (!(Number(scale) > 0)) throw new Error(`DUMPLINE_MODEL_RUNS is ${scale}: a scale above 0 (1 for the tests' own counts)`);
  const seed = process.env.DUMPLINE_MODEL_SEED;
  return { numRuns: Math.max(1, Math.round(numRuns * Number(scale))), endOnFailure: true,
    ...(seed ? { seed: Number(seed) } : {}) };
}
