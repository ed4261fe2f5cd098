// Sequences of the user's actions in the Library section, made at random by
// fast-check, run against the section as the page builds it (its state, its
// actions and the store, on fake-indexeddb) and against a small model of
// what the user should get. After every step the list shown, what each
// button would act on, the counts and the bytes kept (every version of
// every entry) must agree with the model. A failing sequence is shrunk to a
// shortest one.
import "../page_packages.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";

const fc = (await import("fast-check")).default;
const { openLibrary, wordsOf } = await import("../../../../web/src/library/store.js");
const { createActions } = await import("../../../../web/src/library/actions.js");
const { actedOn, actions, chose, countLine, entryOpened, initialLibrary, searched } =
  await import("../../../../web/src/library/state.js");
const { readSettings } = await import("../../../../web/src/library/profile.js");
const { answerOf, standInDevice, virtualClock } = await import("./device_stand_in.mjs");

const packages = process.env.DUMPLINE_TEST_PACKAGES;
const require = createRequire(packages ? path.join(packages, "package.json") : import.meta.url);
const { IDBFactory } = require("fake-indexeddb");

// The converter's text of a dump, as a stand-in: a word for each byte.
const textOf = async (dump) => `TEXT ${Array.from(dump.subarray(1, -1), (b) => `w${b}`).join(" ")}\n`;
const dumpOf = (bytes) => Uint8Array.from([0xf0, ...bytes, 0xf7]);
const same = (a, b) => a.length === b.length && a.every((x, k) => x === b[k]);
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// ---- The section, as the page builds it, without its views ----

let databases = 0;
async function section() {
  const store = await openLibrary({ indexedDB: new IDBFactory(), crypto: globalThis.crypto, name: `model-${databases++}` });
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
const QUERIES = ["", "bass", "lead", "w1", "w2 w3", "live", "nothing"];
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
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("backup"), from: fc.integer({ min: 0, max: 3 }),
    answers: answersArb,
    otherDevice: fc.constantFrom("apart", "out") }) },
);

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
      // Presets from `from` on, each answered as the step says.
      const numbers = step.answers.map((_, k) => step.from + k);
      const read = readSettings({ ...BACKUP, from: String(numbers[0]), to: String(numbers.at(-1)),
        otherDevice: step.otherDevice }, null);
      assert.equal(read.error, undefined, read.error);
      const clock = virtualClock();
      const device = standInDevice(clock, (n) => ANSWERS[step.answers[n - step.from]]);
      await clock.run(page.act.backUp({ read, port: device.port, input: device.input, clock,
        signal: new AbortController().signal }));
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
    default:
      throw new Error(step.kind);
  }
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
  }), { numRuns: 300 });
});
