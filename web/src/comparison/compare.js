// Comparing the messages of two dumps, as lines of their text: which are
// missing, extra or changed, and within a changed line which characters.

// The longest middle part that is aligned by the longest common subsequence;
// a longer one is aligned message by message (a dump has some hundreds).
const ALIGNED_CELLS = 4_000_000;

// The rows of the alignment of `wanted` with `got`: { kind, wanted, got } with
// kind "same", "changed", "missing" (in wanted only) or "extra" (in got only)
// and the 1-based message numbers `wantedAt` and `gotAt`. In a run of missing
// lines next to a run of extra ones, lines pair up as changed lines by how
// alike they are, in order, the rest left missing or extra: an extra message
// before a changed one is the extra one. Dumps too large to align are
// compared message by message, and pair up by their places.
export function alignMessages(wanted, got) {
  const { start: front, end: back } = differingSpan(wanted, got);
  const a = wanted.slice(front, wanted.length - back);
  const b = got.slice(front, got.length - back);
  const steps = a.length * b.length <= ALIGNED_CELLS ? lcsSteps(a, b) : pairwiseSteps(a, b);
  const rows = [];
  const push = (kind, i, j) => rows.push({ kind, wanted: i === null ? null : wanted[i],
    got: j === null ? null : got[j], wantedAt: i === null ? null : i + 1, gotAt: j === null ? null : j + 1 });
  for (let k = 0; k < front; k++) push("same", k, k);
  let i = front;
  let j = front;
  for (let s = 0; s < steps.length;) {
    if (steps[s] === "same" || steps[s] === "changed") {
      push(steps[s++], i++, j++);
      continue;
    }
    let missing = 0;
    let extra = 0;
    // (Past the last step there is none.)
    while (steps[s] === "missing" || steps[s] === "extra") {
      if (steps[s++] === "missing") missing++; else extra++;
    }
    const pairs = alikePairs(wanted.slice(i, i + missing), got.slice(j, j + extra));
    let k = 0;
    let l = 0;
    for (const [pairK, pairL] of pairs) {
      while (k < pairK) push("missing", i + k++, null);
      while (l < pairL) push("extra", null, j + l++);
      push("changed", i + k++, j + l++);
    }
    while (k < missing) push("missing", i + k++, null);
    while (l < extra) push("extra", null, j + l++);
    i += missing;
    j += extra;
  }
  for (let k = 0; k < back; k++) push("same", i++, j++);
  return rows;
}

// How alike two lines are: the characters of their common start and end.
function alikeness(a, b) {
  const { start, end } = differingSpan(a, b);
  return start + end;
}

// The pairs [k, l] of lines `xs[k]` and `ys[l]` that make changed lines, in
// order in both: those that share the most characters in all, and of those
// as alike, the most pairs, taking the earliest lines.
function alikePairs(xs, ys) {
  // best[i * width + j]: the most alike pairs of the first i of xs and the
  // first j of ys, scored by their alikeness first, then by their count: a
  // character of alikeness is worth more than all the pairs there can be.
  const perPair = xs.length + ys.length;
  const width = ys.length + 1;
  const best = new Float64Array((xs.length + 1) * width);
  for (let i = 1; i <= xs.length; i++) {
    for (let j = 1; j <= ys.length; j++) {
      const paired = best[(i - 1) * width + j - 1] + alikeness(xs[i - 1], ys[j - 1]) * perPair + 1;
      best[i * width + j] = Math.max(best[(i - 1) * width + j], best[i * width + j - 1], paired);
    }
  }
  // The best score's remainder is the count of its pairs, taken back from the end.
  const pairs = [];
  for (let i = xs.length, j = ys.length, left = best[i * width + j] % perPair; left > 0;) {
    const here = best[i * width + j];
    if (best[i * width + j - 1] === here) {
      j--;
    } else if (best[(i - 1) * width + j] === here) {
      i--;
    } else {
      pairs.push([--i, --j]);
      left--;
    }
  }
  return pairs.reverse();
}

// The steps that turn `a` into `b` along a longest common subsequence.
function lcsSteps(a, b) {
  const n = a.length;
  const m = b.length;
  const width = m + 1;
  const lengths = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lengths[i * width + j] = a[i] === b[j] ? lengths[(i + 1) * width + j + 1] + 1
        : Math.max(lengths[(i + 1) * width + j], lengths[i * width + j + 1]);
    }
  }
  const steps = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      steps.push("same");
      i++;
      j++;
    } else if (lengths[(i + 1) * width + j] >= lengths[i * width + j + 1]) {
      steps.push("missing");
      i++;
    } else {
      steps.push("extra");
      j++;
    }
  }
  while (i++ < n) steps.push("missing");
  while (j++ < m) steps.push("extra");
  return steps;
}

// The steps message by message: a message of both the same or changed, then
// those of the longer alone.
function pairwiseSteps(a, b) {
  const steps = [];
  for (let k = 0; k < Math.min(a.length, b.length); k++) steps.push(a[k] === b[k] ? "same" : "changed");
  for (let k = b.length; k < a.length; k++) steps.push("missing");
  for (let k = a.length; k < b.length; k++) steps.push("extra");
  return steps;
}

// Where two lines (or two lists of lines) differ: the length of their common
// start and of their common end after it.
export function differingSpan(a, b) {
  // Past the end of the shorter there is nothing (undefined), which no character or line equals.
  let start = 0;
  while (start < a.length && a[start] === b[start]) start++;
  let end = 0;
  while (end < a.length - start && end < b.length - start &&
         a[a.length - 1 - end] === b[b.length - 1 - end]) end++;
  return { start, end };
}

// The characters from `from` to `to` of the line `text` in pieces for the
// eye: { text, hidden } where hidden marks a character shown by a stand-in: a
// control byte as its control picture (U+2400 + byte), a byte that the text
// cannot show (a mark, U+F700 + byte) as ⟨XX⟩, another letter beyond ASCII as
// ⟨U+XXXX⟩, and the line's trailing blanks as · (a trailing tab, a control
// byte, is shown as its picture).
export function visiblePieces(text, from = 0, to = text.length) {
  const pieces = [];
  let plain = "";
  const trailingFrom = text.replace(/[ \t]+$/, "").length;
  const flush = () => {
    if (plain) pieces.push({ text: plain, hidden: false });
    plain = "";
  };
  for (let k = from; k < to; k++) {
    const code = text.charCodeAt(k);
    let shown = null;
    if (code < 0x20 || code === 0x7f) shown = String.fromCharCode(code === 0x7f ? 0x2421 : 0x2400 + code);
    else if (code >= 0xf700 && code <= 0xf7ff) shown = `⟨${(code - 0xf700).toString(16).toUpperCase().padStart(2, "0")}⟩`;
    else if (code >= 0x80) shown = `⟨U+${code.toString(16).toUpperCase().padStart(4, "0")}⟩`;
    else if (k >= trailingFrom) shown = "·";
    if (shown === null) {
      plain += text[k];
    } else {
      flush();
      pieces.push({ text: shown, hidden: true });
    }
  }
  flush();
  return pieces;
}

// The line of `text` (the editor's text, LF line breaks) that each message of
// its dump comes from, as the tool reads a text: every line gives a message
// but one that is empty once a comment (from # or ;) is cut with the blanks
// and control characters before it, and one that the tool skipped (the
// lines in `skipped`). The generated-by line is a comment.
export function messageLineNumbers(text, skipped = new Set()) {
  const numbers = [];
  text.replace(/^\uFEFF/, "").split("\n").forEach((line, k) => {
    const mark = line.search(/[#;]/);
    // Before a comment, something but blanks and control characters.
    const message = mark < 0 ? line !== "" : /[^\x00-\x20]/.test(line.slice(0, mark));
    if (message && !skipped.has(k + 1)) numbers.push(k + 1);
  });
  return numbers;
}

// The rows of an alignment with every run of more than `longest` missing (or
// extra) rows in a row folded into one: { kind, folded: the rows }, so that
// fifty lost messages are one row, not a page of them.
export function foldRuns(rows, longest = 3) {
  const folded = [];
  for (let k = 0; k < rows.length;) {
    let end = k + 1;
    if (rows[k].kind === "missing" || rows[k].kind === "extra") {
      while (end < rows.length && rows[end].kind === rows[k].kind) end++;
    }
    if (end - k > longest) folded.push({ kind: rows[k].kind, folded: rows.slice(k, end) });
    else folded.push(...rows.slice(k, end));
    k = end;
  }
  return folded;
}
