// The words a search finds the library's entries by, for all texts at once:
// every word once in a vocabulary, and the words of each text as numbers
// into it, in typed arrays. The browser hands such arrays over in one
// piece, many times sooner than the same words as strings, a record for
// each text, so a search can begin as soon as the list is shown. The texts
// are spread over sixteen shards by the first digit of their hash, so that
// a change writes the shard it touches, not the words of every text.
//
// An index is { vocabulary, stale, shards }. In shard s = shardOf(hash), at
// k where shards[s].hashes[k] is the text's hash, its words are the
// vocabulary's words at ids[offsets[k]] to ids[offsets[k + 1] - 1] of that
// shard. `stale` counts the words of texts gone since the vocabulary was
// made, some of which no text may hold any more.

export const SHARDS = 16;

// The shard of the text whose hash (in hex) is `hash`.
export const shardOf = (hash) => (parseInt(hash[0], 16) || 0) % SHARDS;

const EMPTY_SHARD = Object.freeze({ hashes: [], offsets: Uint32Array.of(0), ids: new Uint16Array(0) });

// The index of no text.
export const EMPTY_INDEX = Object.freeze({ vocabulary: [], stale: 0, shards: Array(SHARDS).fill(EMPTY_SHARD) });

// The words of a query, in lower case: what an entry must hold each of.
export const termsOf = (query) => query.toLowerCase().split(/\s+/).filter(Boolean);

// A shard of the runs of word numbers `runs` of the texts `hashes`; two
// bytes a word while the vocabulary (of `size` words) allows: half the
// record to read.
function shardOfRuns(hashes, runs, size) {
  const total = runs.reduce((sum, run) => sum + run.length, 0);
  const ids = size <= 0x10000 ? new Uint16Array(total) : new Uint32Array(total);
  const offsets = new Uint32Array(runs.length + 1);
  for (const [k, run] of runs.entries()) {
    ids.set(run, offsets[k]);
    offsets[k + 1] = offsets[k] + run.length;
  }
  return { hashes, offsets, ids };
}

// The index of the texts `hashes` (no hash twice): the words of each are
// taken from `words` (a Map from a hash to the text's words, one space
// between, as the store keeps them) where it has them, else from `old`,
// else none. A shard in which nothing changed is `old`'s own, as it is.
// The numbers of `old` are kept until the words of texts gone since its
// vocabulary was made outnumber those left: then the vocabulary is made
// anew of the words still held, and every shard with it, a cost paid for
// by the changes before.
export function indexWords(old, hashes, words) {
  const wanted = Array.from({ length: SHARDS }, () => []);
  for (const hash of hashes) wanted[shardOf(hash)].push(hash);
  let stale = old.stale;
  let held = 0;
  // For each shard, where its old texts are, and whether it changes.
  const places = old.shards.map((shard, s) => {
    const at = new Map(shard.hashes.map((hash, k) => [hash, k]));
    const kept = new Set(wanted[s].filter((hash) => at.has(hash) && !words.has(hash)));
    for (const [k, hash] of shard.hashes.entries()) {
      const length = shard.offsets[k + 1] - shard.offsets[k];
      if (kept.has(hash)) held += length;
      else stale += length;
    }
    const same = kept.size === shard.hashes.length && wanted[s].length === kept.size &&
      wanted[s].every((hash, k) => hash === shard.hashes[k]);
    return { at, kept, same };
  });
  const anew = stale > held;

  // `old`'s own vocabulary until a word is added to it: kept, it need not be written again.
  let vocabulary = anew ? [] : old.vocabulary;
  let own = anew;
  let numbers = null;
  const numberOf = (word) => {
    numbers ??= new Map(vocabulary.map((known, n) => [known, n]));
    let n = numbers.get(word);
    if (n === undefined) {
      if (!own) vocabulary = [...vocabulary];
      own = true;
      n = vocabulary.length;
      numbers.set(word, n);
      vocabulary.push(word);
    }
    return n;
  };
  // Made anew: an old word's number in the new vocabulary, given when first met (-1 before).
  const renumbered = anew ? new Int32Array(old.vocabulary.length).fill(-1) : null;
  const renumber = (run) => {
    const into = new Uint32Array(run.length);
    for (let i = 0; i < run.length; i++) {
      const id = run[i];
      let n = renumbered[id];
      if (n < 0) n = renumbered[id] = numberOf(old.vocabulary[id]);
      into[i] = n;
    }
    return into;
  };
  const runsOf = (s) => wanted[s].map((hash) => {
    if (words.has(hash)) {
      const given = words.get(hash);
      return given ? Uint32Array.from(given.split(" "), numberOf) : new Uint32Array(0);
    }
    const { at, kept } = places[s];
    if (!kept.has(hash)) return new Uint32Array(0);
    const shard = old.shards[s];
    const run = shard.ids.subarray(shard.offsets[at.get(hash)], shard.offsets[at.get(hash) + 1]);
    return anew ? renumber(run) : run;
  });
  const runs = old.shards.map((shard, s) => (places[s].same && !anew ? null : runsOf(s)));
  const shards = old.shards.map((shard, s) => (runs[s] ? shardOfRuns(wanted[s], runs[s], vocabulary.length) : shard));
  return { vocabulary, stale: anew ? 0 : stale, shards };
}

// The search form of `index`: has(hash) says whether it holds that text's
// words; finder(query) gives a test of an entry ({ name, tags, hash }):
// whether every word of the query is part of its name, of a tag, or of a
// word of its text.
export function searchOf(index) {
  const at = index.shards.map((shard) => new Map(shard.hashes.map((hash, k) => [hash, k])));
  const { vocabulary, shards } = index;
  const inText = (hash, hold) => {
    const s = shardOf(hash);
    const k = at[s].get(hash);
    if (k === undefined) return false;
    const { offsets, ids } = shards[s];
    for (let i = offsets[k], end = offsets[k + 1]; i < end; i++) if (hold[ids[i]]) return true;
    return false;
  };
  return {
    has: (hash) => at[shardOf(hash)].has(hash),
    finder(query) {
      const terms = termsOf(query);
      // For each term, which words of the vocabulary hold it: the texts are
      // then searched by number, not by string.
      const holds = terms.map((term) => Uint8Array.from(vocabulary, (word) => word.includes(term)));
      return (entry) => terms.every((term, t) => entry.name.toLowerCase().includes(term) ||
        entry.tags.some((tag) => tag.toLowerCase().includes(term)) || inText(entry.hash, holds[t]));
    },
  };
}
