// Comparing the messages of two dumps, as lines of their text: which are
// missing, extra or changed, and within a changed line which characters.

// The longest middle part that is aligned by the longest common subsequence;
// a longer one is aligned message by message (a dump has some hundreds).
const ALIGNED_CELLS = 4_000_000;

// The rows of the alignment of `wanted` with `got`: { kind, wanted, got } with
// kind "same", "changed", "missing" (in wanted only) or "extra" (in got only)
// and the 1-based message numbers `wantedAt` and `gotAt`. A run of missing
// lines next to a run of extra ones pairs up as changed lines.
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
    if (steps[s] === "same") {
      push("same", i++, j++);
      s++;
      continue;
    }
    let missing = 0;
    let extra = 0;
    while (s < steps.length && steps[s] !== "same") {
      if (steps[s++] === "missing") missing++; else extra++;
    }
    const paired = Math.min(missing, extra);
    for (let k = 0; k < paired; k++) push("changed", i++, j++);
    for (let k = paired; k < missing; k++) push("missing", i++, null);
    for (let k = paired; k < extra; k++) push("extra", null, j++);
  }
  for (let k = 0; k < back; k++) push("same", i++, j++);
  return rows;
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

function pairwiseSteps(a, b) {
  const steps = [];
  for (let k = 0; k < Math.max(a.length, b.length); k++) {
    if (k < a.length && k < b.length && a[k] === b[k]) steps.push("same");
    else {
      if (k < a.length) steps.push("missing");
      if (k < b.length) steps.push("extra");
    }
  }
  return steps;
}

// Where two lines (or two lists of lines) differ: the length of their common
// start and of their common end after it.
export function differingSpan(a, b) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let end = 0;
  while (end < a.length - start && end < b.length - start &&
         a[a.length - 1 - end] === b[b.length - 1 - end]) end++;
  return { start, end };
}

// The characters from `from` to `to` of the line `text` in pieces for the
// eye: { text, hidden } where hidden marks a character shown by a stand-in: a
// control byte as its control picture (U+2400 + byte), a byte that the text
// cannot show (a mark, U+F700 + byte) as ⟨XX⟩, another letter beyond ASCII as
// ⟨U+XXXX⟩, and the line's trailing blanks and tabs as · and →.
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
    else if (k >= trailingFrom) shown = code === 0x20 ? "·" : "→";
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
  const lines = text.replace(/^\uFEFF/, "").split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  lines.forEach((line, k) => {
    const mark = line.search(/[#;]/);
    const kept = mark < 0 ? line : line.slice(0, mark).replace(/[\x00-\x20]+$/, "");
    if (kept !== "" && !skipped.has(k + 1)) numbers.push(k + 1);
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
