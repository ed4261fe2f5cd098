// Sequences of the user's actions in the Library section, made at random by
// fast-check, run against the section as the page builds it (its state, its
// actions and the store, on fake-indexeddb, with the library's ZIP worker
// and a stand-in converter) and against a small model of what the user
// should get. After every step the list shown, what each button would act
// on, the counts and the bytes kept (every version of every entry) must
// agree with the model; an Export imported into a fresh library must hold
// all of it, dates and versions too; a change the browser refuses to keep
// must leave nothing. A failing sequence is shrunk to a shortest one.
import { converter, dump, IDBFactory, zipWorker } from "./stand_ins.mjs";
import { modelRuns } from "../model_runs.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";

const fc = (await import("fast-check")).default;
const { openLibrary, wordsOf } = await import("../../../../web/src/library/store.js");
const { createActions } = await import("../../../../web/src/library/actions.js");
const { actedOn, actions, chose, countLine, entryOpened, initialLibrary, searched } =
  await import("../../../../web/src/library/state.js");
const { readSettings } = await import("../../../../web/src/library/profile.js");
const { DATABASE } = await import("../../../../web/src/library/database.js");
const { exportLibrary } = await import("../../../../web/src/library/export.js");
const { importFiles } = await import("../../../../web/src/library/import.js");
const { FULL, kindOf } = await import("../../../../web/src/library/storage.js");
const { answerOf, standInDevice, virtualClock } = await import("./device_stand_in.mjs");
const { refuseCommits, refuseEvery, storage } = await import("./refusing_storage.mjs");

// The converter's text of a dump, as the stand-in converter writes it.
const tool = converter();
const textOf = async (bytes) => (await tool.run({ words: ["-t"], input: bytes.slice(), view: "output" })).text;
// A dump of this maker of one message: `bytes` after its block number 0.
const dumpOf = (bytes) => dump([0, 0, ...bytes]);
const same = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// ---- The section, as the page builds it, without its views ----

// The page's library, where the ZIP worker reads it, fresh for each run.
const deleted = () => new Promise((resolve, reject) => {
  const request = globalThis.indexedDB.deleteDatabase(DATABASE);
  request.onsuccess = resolve;
  request.onerror = () => reject(request.error);
});
async function section() {
  await deleted();
  const store = await openLibrary({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto, name: DATABASE });
  const page = { state: initialLibrary() };
  page.update = (transition, ...args) => { page.state = transition(page.state, ...args); };
  page.act = createActions({ store, textOf, get: () => page.state, update: page.update });
  page.store = store;
  await page.act.reload();
  return page;
}

// ---- What the user should get ----

class Model {
  constructor() {
    // By the id the store gave: { name, tags, bytes, versions (earlier bytes, oldest first), text }.
    this.entries = new Map();
    this.query = "";
    this.chosen = new Set();
    this.undo = [];
  }

  finds(entry) {
    const terms = this.query.toLowerCase().split(/\s+/).filter(Boolean);
    const words = wordsOf(entry.text).split(" ");
    return terms.every((term) => entry.name.toLowerCase().includes(term) ||
      entry.tags.some((tag) => tag.toLowerCase().includes(term)) || words.some((word) => word.includes(term)));
  }

  shown() {
    return [...this.entries.entries()].filter(([, entry]) => this.finds(entry))
      .sort(([a, x], [b, y]) => collator.compare(x.name, y.name) || a - b).map(([id]) => id);
  }

  actedOn() {
    return this.shown().filter((id) => this.chosen.has(id));
  }

  countLine() {
    const count = (n) => `${n} ${n === 1 ? "entry" : "entries"}`;
    const shown = this.shown();
    const counted = this.query.trim() ? `${count(shown.length)} found of ${this.entries.size}` : count(this.entries.size);
    const hidden = [...this.chosen].filter((id) => !shown.includes(id)).length;
    return hidden ? `${counted}; ${this.chosen.size} chosen, ${hidden} of them hidden by the search: ` +
      `the buttons act on the ${this.chosen.size - hidden} shown.` : `${counted}; ${this.chosen.size} chosen.`;
  }
}

// ---- The actions, each on the section and on the model ----

const NAMES = ["Bass", "bass", "Lead 2", "Lead 10", "Pad", "Ünter"];
const QUERIES = ["", "bass", "lead", "01", "02 03", "live", "nothing"];
const TAGS = ["", "live", "bass, live", "Pads"];
const bytesArb = fc.array(fc.integer({ min: 1, max: 4 }), { minLength: 1, maxLength: 3 });

// How the stand-in device answers a backup's request, with its timing: the
// backup waits 500 ms for an answer and 200 ms between requests.
const ANSWERS = {
  inTime: { after: 40 },
  missing: null,
  twice: { after: 40, copies: 2, gap: 10 },
  late: { after: 550 },
  // So late that it comes after the next request: never part of the next
  // preset's entry. (Alone in the wait for an answer it would pass for the
  // next preset's: the runs give it an answer after it, or none.)
  tooLate: { after: 750 },
  otherDevice: { after: 40, ids: [5, 99] },
};
const answersArb = fc.array(fc.constantFrom(...Object.keys(ANSWERS)), { minLength: 1, maxLength: 4 })
  .map((answers) => answers.map((how, k) => (how === "tooLate" && k < answers.length - 1 && answers[k + 1] !== "inTime"
    ? "missing" : how)));
const BACKUP = { request: "F0 00 20 32 00 15 30 {n} F7", timeout: "500", silence: "100", pause: "200",
  namePattern: "Preset {n}", nameExpression: "" };

// Weighted so that entries are there, and often exactly one is chosen, for
// the actions that need them.
const steps = fc.oneof(
  { weight: 3, arbitrary: fc.record({ kind: fc.constant("add"), bytes: bytesArb, name: fc.constantFrom(...NAMES) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("search"), query: fc.constantFrom(...QUERIES) }) },
  { weight: 4, arbitrary: fc.record({ kind: fc.constant("choose"), at: fc.nat(20), on: fc.constantFrom(true, true, false) }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant("delete") }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("undo") }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("rename"), name: fc.constantFrom(...NAMES, "  "),
    tags: fc.constantFrom(...TAGS) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("version"), bytes: bytesArb }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant("exportImport") }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant("refused"), how: fc.constantFrom("request", "commit"),
    then: fc.oneof(
      fc.record({ kind: fc.constant("add"), bytes: bytesArb, name: fc.constantFrom(...NAMES) }),
      fc.record({ kind: fc.constant("rename"), name: fc.constantFrom(...NAMES), tags: fc.constantFrom(...TAGS) }),
      fc.record({ kind: fc.constant("version"), bytes: bytesArb }),
      fc.record({ kind: fc.constant("backup"), from: fc.integer({ min: 0, max: 3 }), answers: fc.constant(["inTime"]),
        otherDevice: fc.constant("apart") }),
    ) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("backup"), from: fc.integer({ min: 0, max: 3 }),
    answers: answersArb,
    otherDevice: fc.constantFrom("apart", "out") }) },
);

// A backup of the presets from `from` on, each answered as `answers` says.
function backUpFrom(page, { from, answers, otherDevice }) {
  const numbers = answers.map((_, k) => from + k);
  const read = readSettings({ ...BACKUP, from: String(numbers[0]), to: String(numbers.at(-1)), otherDevice }, null);
  assert.equal(read.error, undefined, read.error);
  const clock = virtualClock();
  const device = standInDevice(clock, (n) => ANSWERS[answers[n - from]]);
  return clock.run(page.act.backUp({ read, port: device.port, input: device.input, clock,
    signal: new AbortController().signal }));
}

async function run(page, model, step) {
  const { act, update } = page;
  switch (step.kind) {
    case "add": {
      const dump = dumpOf(step.bytes);
      const { entry, duplicate } = await act.add(dump, step.name, "test");
      const held = [...model.entries.values()].some((e) => same(e.bytes, dump));
      assert.equal(duplicate, held, "a duplicate is the same bytes as an entry's newest");
      if (!duplicate) {
        model.entries.set(entry.id, { name: step.name, tags: [], bytes: dump, versions: [], text: await textOf(dump) });
      }
      break;
    }
    case "search":
      update(searched, step.query);
      model.query = step.query;
      break;
    case "choose": {
      const { shown } = page.state;
      if (shown.length === 0) break;
      const { id } = shown[step.at % shown.length];
      update(chose, id, step.on);
      if (step.on) model.chosen.add(id); else model.chosen.delete(id);
      break;
    }
    case "delete": {
      if (!actions(page.state, { ready: true, midiFree: true }).delete) break;
      const gone = model.actedOn();
      await act.remove();
      model.undo = gone.map((id) => [id, model.entries.get(id)]);
      for (const id of gone) {
        model.entries.delete(id);
        model.chosen.delete(id);
      }
      break;
    }
    case "undo":
      if (page.state.undo.length === 0) break;
      await act.undo();
      for (const [id, entry] of model.undo) model.entries.set(id, entry);
      model.undo = [];
      break;
    case "rename": {
      if (!actions(page.state, { ready: true, midiFree: true }).rename) break;
      const [id] = model.actedOn();
      await act.rename(step.name, step.tags);
      if (step.name.trim()) {
        const tags = step.tags.split(",").map((t) => t.trim()).filter(Boolean);
        model.entries.set(id, { ...model.entries.get(id), name: step.name.trim(), tags });
      }
      break;
    }
    case "version": {
      // The one entry acted on, opened in the editor and saved with other bytes.
      const [one] = actedOn(page.state);
      if (!one || actedOn(page.state).length !== 1) break;
      update(entryOpened, one);
      const dump = dumpOf(step.bytes);
      await act.saveVersion(dump);
      const entry = model.entries.get(one.id);
      if (!same(entry.bytes, dump)) {
        model.entries.set(one.id, { ...entry, bytes: dump, versions: [...entry.versions, entry.bytes],
          text: await textOf(dump) });
      }
      break;
    }
    case "backup": {
      const numbers = await backUpFrom(page, step).then(() => step.answers.map((_, k) => step.from + k));
      for (const [k, how] of step.answers.entries()) {
        const n = numbers[k];
        const other = how === "otherDevice";
        if (how === "missing" || how === "tooLate" || (other && step.otherDevice === "out")) continue;
        const dump = Uint8Array.from(answerOf(n, other ? [5, 99] : undefined).flat());
        if ([...model.entries.values()].some((e) => same(e.bytes, dump))) continue;
        const kept = page.state.entries.find((e) => !model.entries.has(e.id) && e.name.startsWith(`Preset ${n}`));
        assert.ok(kept, `preset ${n} (${how}) is kept after ${JSON.stringify(step)}`);
        model.entries.set(kept.id, { name: other ? `Preset ${n} (device 5, model 99)` : `Preset ${n}`,
          tags: other ? ["other device"] : [], bytes: dump, versions: [], text: await textOf(dump) });
      }
      break;
    }
    case "exportImport": {
      // Export of the whole library, imported into a fresh one (another browser).
      const signal = new AbortController().signal;
      const made = await exportLibrary({ entries: page.state.entries, workers: [zipWorker()], signal });
      assert.ok(made.zip, `the Export made no ZIP: ${made.failure}`);
      const fresh = await openLibrary({ indexedDB: new IDBFactory(), crypto: globalThis.crypto, name: "fresh" });
      try {
        const got = await importFiles({ files: [{ name: "library.zip", file: made.zip }], converter: tool,
          zipWorker: zipWorker(), store: fresh, signal });
        assert.deepEqual([got.added, got.leftOut, got.duplicates.length], [model.entries.size, [], 0],
          `the import of the Export after ${JSON.stringify(step)}`);
        assert.deepEqual(await contents(fresh), await contents(page.store), "the Export imported is the library");
      } finally {
        fresh.close();
      }
      break;
    }
    case "refused": {
      // The browser refuses to keep more, at the change's request (Firefox) or
      // at its commit (Chromium): the change keeps nothing, and says why.
      const before = await contents(page.store);
      storage.refusal = step.how === "request" ? refuseEvery : refuseCommits;
      try {
        if (step.then.kind === "backup") {
          // A backup goes on, and says which presets were answered but not kept.
          const { summary } = await backUpFrom(page, step.then);
          const answer = Uint8Array.from(answerOf(step.then.from).flat());
          const held = [...model.entries.values()].some((e) => same(e.bytes, answer));
          assert.match(summary, held ? /Already in the library, kept once/
            : /answered but not kept .*: the browser refused to keep more/, summary);
        } else {
          // The model is left as it was: nothing of the change is kept.
          const untouched = Object.assign(new Model(), { entries: new Map(model.entries), query: model.query,
            chosen: new Set(model.chosen), undo: model.undo });
          await run(page, untouched, step.then).catch((error) => assert.equal(kindOf(error), FULL, error.message));
        }
      } finally {
        storage.refusal = null;
      }
      assert.deepEqual(await contents(page.store), before, `a refused ${step.then.kind} kept nothing`);
      break;
    }
    default:
      throw new Error(step.kind);
  }
}

// Every entry of `store` with its bytes, versions and dates, in a form two
// libraries can be compared by (ids aside).
async function contents(store) {
  const all = [];
  for (const entry of await store.list()) {
    const got = await store.get(entry.id);
    const versions = await store.versions(entry.id);
    all.push(JSON.stringify({ name: entry.name, tags: entry.tags, source: entry.source, added: entry.added,
      changed: entry.changed, bytes: Array.from(got.bytes),
      versions: versions.map((v) => ({ bytes: Array.from(v.bytes), saved: v.saved })) }));
  }
  return all.sort();
}

async function agree(page, model, step) {
  const { state, store } = page;
  const where = JSON.stringify(step);
  assert.deepEqual(state.shown.map((e) => e.id), model.shown(), `the list shown after ${where}`);
  assert.deepEqual(actedOn(state).map((e) => e.id), model.actedOn(), `what the buttons act on after ${where}`);
  assert.equal(countLine(state), model.countLine(), `the count after ${where}`);
  assert.equal(state.undo.length, model.undo.length, `what Undo brings back after ${where}`);
  const can = actions(state, { ready: true, midiFree: true });
  const acted = model.actedOn().length;
  assert.deepEqual([can.delete, can.open, can.compare, can.rename], [acted > 0, acted === 1, acted === 1 || acted === 2,
    acted === 1], `the buttons after ${where}`);
  assert.deepEqual(state.entries.map((e) => e.id).sort((a, b) => a - b), [...model.entries.keys()].sort((a, b) => a - b));
  for (const [id, want] of model.entries) {
    const got = await store.get(id);
    assert.deepEqual([got.entry.name, got.entry.tags], [want.name, want.tags], `entry ${id} after ${where}`);
    assert.ok(same(got.bytes, want.bytes), `the bytes of entry ${id} after ${where}`);
    const versions = await store.versions(id);
    assert.equal(versions.length, want.versions.length, `the versions of entry ${id} after ${where}`);
    versions.forEach((version, k) => assert.ok(same(version.bytes, want.versions[k]), `version ${k} of ${id}`));
  }
}

test("random runs of adds, searches, choices, deletes and undos, renames and versions keep list, buttons and bytes true", async () => {
  await fc.assert(fc.asyncProperty(fc.array(steps, { minLength: 1, maxLength: 40, size: "max" }), async (sequence) => {
    const page = await section();
    const model = new Model();
    try {
      for (const step of sequence) {
        await run(page, model, step);
        await agree(page, model, step);
      }
    } finally {
      page.store.close();
    }
  }), modelRuns(300));
});
