import { test } from "node:test";
import assert from "node:assert/strict";
import { EMPTY_INDEX, indexWords, searchOf, shardOf } from "../../../../web/src/library/word_index.js";

const entry = (hash, name, tags = []) => ({ hash, name, tags });
const found = (index, entries, query) => entries.filter(searchOf(index).finder(query)).map((e) => e.name);

test("a search finds an entry by its name, a tag or any word of its text; every word of the query must be there", () => {
  const index = indexWords(EMPTY_INDEX, ["a", "b"], new Map([["a", "name night drive cutoff 64"], ["b", "chorus on"]]));
  const entries = [entry("a", "Night Drive", ["Live"]), entry("b", "Preset 10", ["Warm pad"]), entry("c", "Preset 9")];
  for (const [query, expected] of [
    ["cut", ["Night Drive"]],
    ["LIVE 64", ["Night Drive"]],
    ["chorus warm", ["Preset 10"]],
    ["pad on", ["Preset 10"]],
    ["preset", ["Preset 10", "Preset 9"]],
    // A text the index does not hold is found by its name alone.
    ["preset 9", ["Preset 9"]],
    ["chorus 64", []],
    ["  ", ["Night Drive", "Preset 10", "Preset 9"]],
  ]) {
    assert.deepEqual(found(index, entries, query), expected, query);
  }
  assert.deepEqual([searchOf(index).has("b"), searchOf(index).has("c")], [true, false]);
});

test("an index made anew keeps the texts still there, takes the new ones, and forgets the words of those gone", () => {
  const first = indexWords(EMPTY_INDEX, ["a", "b"], new Map([["a", "knob cutoff"], ["b", "cutoff reso"]]));
  // a is gone, b kept as it was, c new, and d's words lost: it holds none.
  const next = indexWords(first, ["b", "c", "d"], new Map([["c", "env reso"]]));
  // Only the shards that changed are made anew.
  assert.deepEqual(next.shards.map((shard, s) => shard !== first.shards[s]),
    next.shards.map((shard, s) => ["a", "c", "d"].some((hash) => shardOf(hash) === s)));
  const entries = ["a", "b", "c", "d"].map((hash) => entry(hash, hash.toUpperCase()));
  assert.deepEqual(found(next, entries, "knob"), []);
  assert.deepEqual(found(next, entries, "cutoff"), ["B"]);
  assert.deepEqual(found(next, entries, "reso"), ["B", "C"]);
  assert.deepEqual([searchOf(next).has("d"), found(next, entries, "d")], [true, ["D"]]);
  // Words given for a text replace those it had.
  const changed = indexWords(next, ["b", "c", "d"], new Map([["b", "delay"]]));
  assert.deepEqual(found(changed, entries, "cutoff"), []);
  assert.deepEqual(found(changed, entries, "delay"), ["B"]);
  assert.deepEqual(found(changed, entries, "env"), ["C"]);
  // Once the words of texts gone outnumber those left, the vocabulary holds only words in use.
  const last = indexWords(changed, ["b"], new Map());
  assert.deepEqual(last.vocabulary, ["delay"]);
  assert.deepEqual(found(last, entries, "delay"), ["B"]);
});

test("past 65,536 words the numbers take four bytes, and each text still finds its own", () => {
  const fits = indexWords(EMPTY_INDEX, ["a"], new Map([["a", Array.from({ length: 65_536 }, (_, k) => `w${k}`).join(" ")]]));
  assert.ok(fits.shards[shardOf("a")].ids instanceof Uint16Array);
  assert.deepEqual(found(fits, [entry("a", "A")], "w65535"), ["A"]);
  const many = Array.from({ length: 70_000 }, (_, k) => `w${k}`).join(" ");
  const big = indexWords(EMPTY_INDEX, ["a", "b"], new Map([["a", many], ["b", "alpha"]]));
  assert.ok(big.shards[shardOf("a")].ids instanceof Uint32Array);
  const entries = [entry("a", "A"), entry("b", "B")];
  assert.deepEqual(found(big, entries, "w69999"), ["A"]);
  assert.deepEqual(found(big, entries, "alpha"), ["B"]);
  // Kept over a re-indexing in another order, and two bytes again once few are left.
  const kept = indexWords(big, ["b", "a"], new Map());
  assert.deepEqual(found(kept, entries, "w65537"), ["A"]);
  const small = indexWords(kept, ["b"], new Map());
  assert.ok(small.shards[shardOf("b")].ids instanceof Uint16Array);
  assert.deepEqual(small.vocabulary, ["alpha"]);
});

test("a text's shard is the first hex digit of its hash, as every version of the page keeps it", () => {
  assert.deepEqual(["0f", "9a", "a0", "ff", "B1", "x1"].map(shardOf), [0, 9, 10, 15, 11, 0]);
});

test("a text whose words are neither given nor kept holds none, also beside a text of its shard that is kept", () => {
  const first = indexWords(EMPTY_INDEX, ["b1"], new Map([["b1", "knob cutoff"]]));
  const next = indexWords(first, ["b1", "b2"], new Map());
  assert.equal(shardOf("b2"), shardOf("b1"));
  const entries = [entry("b1", "One"), entry("b2", "Two")];
  assert.deepEqual(found(next, entries, "knob"), ["One"]);
  assert.deepEqual(found(next, entries, "cutoff"), ["One"]);
});
