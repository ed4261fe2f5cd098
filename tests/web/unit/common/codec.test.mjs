import { test } from "node:test";
import assert from "node:assert/strict";
import { decode, encode, encodePieces, lineEndOf, lineNumbers, MARK } from "../../../../web/src/common/codec.js";

// A seeded generator, so that a failure can be run again.
function random(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// The editor shows a file's line end as its line break: LF always works, and
// CR LF or CR when the file uses that one kind throughout (lineEndOf).
test("encode(decode(bytes)) gives back any bytes, with the file's line end", () => {
  const next = random(7);
  // Bytes of every kind: ASCII, CR and LF, NUL, UTF-8 letters, marks' own
  // UTF-8 (EF 9C 80 is U+F700), and bytes that are no UTF-8.
  const pieces = [[0x41], [0x0d], [0x0a], [0x0d, 0x0a], [0x00], [0xc3, 0xa9], [0xe3, 0x83, 0x97],
    [0xf0, 0x9f, 0x8e, 0xb9], [0xef, 0x9c, 0x80], [0x80], [0xff], [0xc3], [0xed, 0xa0, 0x80]];
  for (let round = 0; round < 2000; round++) {
    const bytes = [];
    const count = Math.floor(next() * 40);
    for (let k = 0; k < count; k++) bytes.push(...pieces[Math.floor(next() * pieces.length)]);
    const original = Uint8Array.from(bytes);
    for (const lineEnd of new Set(["\n", lineEndOf(original)])) {
      assert.deepEqual(encode(decode(original, lineEnd), lineEnd), original,
        `bytes ${[...original]} with line end ${JSON.stringify(lineEnd)}`);
    }
  }
});

test("bytes a text cannot show become marks, and line ends the file's own", () => {
  assert.equal(decode(Uint8Array.from([0x41, 0x00, 0x80, 0x0d, 0x0a])),
    `A${String.fromCharCode(MARK)}${String.fromCharCode(MARK + 0x80)}${String.fromCharCode(MARK + 13)}\n`);
  assert.equal(decode(Uint8Array.from([0x41, 0x0d, 0x0a, 0x42]), "\r\n"), "A\nB");
  assert.equal(lineEndOf(Uint8Array.from([0x41, 0x0d, 0x0a, 0x42, 0x0d, 0x0a])), "\r\n");
  assert.equal(lineEndOf(Uint8Array.from([0x41, 0x0d, 0x42, 0x0d])), "\r");
  assert.equal(lineEndOf(Uint8Array.from([0x41, 0x0d, 0x0a, 0x42, 0x0a])), "\n");  // mixed
});

test("offsets are counted in the editor's lines", () => {
  const bytes = encode("a\nbb\n\nccc\n");
  assert.deepEqual(lineNumbers(bytes, [5, 0, 2, 100], "\n"), [3, 1, 2, 5]);
  assert.deepEqual(lineNumbers(encode("a\rb\r"), [2], "\r"), [2]);
  assert.deepEqual(lineNumbers(bytes, [], "\n"), []);
});

test("a text encoded in pieces cut after line breaks gives the bytes of the whole", async () => {
  const text = "NAME Caf\u00e9\n\uf70d\uf7ff x\n\ud83c\udfb9 KEYS\n\nEND";
  const cuts = [[text], text.split(/(?<=\n)/), [text.slice(0, 11), text.slice(11)]];
  for (const lineEnd of ["\n", "\r\n", "\r"]) {
    for (const pieces of cuts) {
      let pauses = 0;
      const blob = await encodePieces(pieces, lineEnd, async () => { pauses++; });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      assert.deepEqual(bytes, encode(text, lineEnd), `${JSON.stringify(lineEnd)}, ${pieces.length} pieces`);
      assert.equal(pauses, pieces.length);
    }
  }
});

// What the editor must show for `bytes`, told independently of decode(): each
// well-formed UTF-8 sequence (as the platform's strict decoder reads it) as
// its letter, unless it is NUL or a letter of the marks' own range; every
// other byte as a mark; CR as the line break where the line end is CR or
// (before LF) CR LF, else as a mark. The line end is LF or the file's own.
const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
function shown(bytes, lineEnd) {
  let text = "";
  for (let i = 0; i < bytes.length;) {
    if (bytes[i] === 13) {
      const pair = lineEnd === "\r\n" && bytes[i + 1] === 10;
      text += lineEnd === "\r" || pair ? "\n" : String.fromCharCode(MARK + 13);
      i += pair ? 2 : 1;
      continue;
    }
    let letter = null;
    let length = 1;
    for (let n = 1; n <= 4 && i + n <= bytes.length; n++) {
      try {
        const decoded = strict.decode(bytes.subarray(i, i + n));
        if ([...decoded].length === 1) [letter, length] = [decoded, n];
      } catch {
        // not a whole sequence of n bytes
      }
    }
    const code = letter === null ? -1 : letter.codePointAt(0);
    if (code > 0 && !(code >= MARK && code <= MARK + 0xff)) {
      text += letter;
      i += length;
    } else {
      for (let k = 0; k < (code < 0 ? 1 : length); k++) text += String.fromCharCode(MARK + bytes[i + k]);
      i += code < 0 ? 1 : length;
    }
  }
  return text;
}

// UTF-8 sequences at the edges of what is well formed, and pieces of them.
const EDGES = [
  [0x7f], [0xc1, 0xbf], [0xc2, 0x80], [0xdf, 0xbf], [0xe0, 0x9f, 0xbf], [0xe0, 0xa0, 0x80],
  [0xed, 0x9f, 0xbf], [0xed, 0xa0, 0x80], [0xef, 0xbf, 0xbf], [0xef, 0xbb, 0xbf],
  [0xef, 0x9b, 0xbf], [0xef, 0x9c, 0x80], [0xef, 0x9f, 0xbf], [0xef, 0xa0, 0x80],
  [0xf0, 0x8f, 0xbf, 0xbf], [0xf0, 0x90, 0x80, 0x80], [0xf4, 0x8f, 0xbf, 0xbf],
  [0xf4, 0x90, 0x80, 0x80], [0xf5, 0x80, 0x80, 0x80], [0xc3], [0xe3, 0x83], [0xf0, 0x9f, 0x8e], [0xf0],
  [0x80], [0xbf], [0xff], [0x00], [0x0d], [0x0a], [0x0d, 0x0a], [0x41], [0xc3, 0xa9],
];

test("every byte is shown as its letter or as a mark, whatever surrounds it", () => {
  const next = random(11);
  for (let round = 0; round < 1000; round++) {
    const bytes = [];
    // Some texts without NUL or CR, which the browser's own decoder takes.
    const pieces = round % 3 === 0 ? EDGES.filter((p) => !p.includes(0) && !p.includes(13)) : EDGES;
    const count = 1 + Math.floor(next() * 8);
    for (let k = 0; k < count; k++) bytes.push(...pieces[Math.floor(next() * pieces.length)]);
    const original = Uint8Array.from(bytes);
    // As the page decodes: with LF, or with the line end that the file uses.
    for (const lineEnd of new Set(["\n", lineEndOf(original)])) {
      const text = lineEnd === "\n" ? decode(original) : decode(original, lineEnd);
      assert.equal(text, shown(original, lineEnd),
        `bytes ${[...original].map((b) => b.toString(16))} with line end ${JSON.stringify(lineEnd)}`);
    }
  }
});

test("a large file of bytes that need marks opens whole", () => {
  const bytes = new Uint8Array(1_000_000).fill(0x41);
  for (let at = 0; at < bytes.length; at += 1000) bytes[at] = 0;
  const text = decode(bytes);
  const expected = `${String.fromCharCode(MARK)}${"A".repeat(999)}`.repeat(1000);
  assert.ok(text === expected, "the text shows each NUL as a mark and every other byte as it is");
  assert.deepEqual(encode(text), bytes);
});

test("the line end is CR LF or CR only when the file uses that kind alone", () => {
  const cases = [
    ["a\nb\n", "\n"], ["a\r\nb\r\n", "\r\n"], ["a\rb\r", "\r"], ["no line end", "\n"],
    ["a\r\nb\n", "\n"], ["a\r\nb\rc", "\n"], ["a\rb\nc", "\n"], ["a\r", "\r"], ["\r\n", "\r\n"],
    ["", "\n"], ["\n\r", "\n"], ["\r\r\n", "\n"], ["\r\n\n", "\n"], ["a\r\n\r\nb", "\r\n"],
  ];
  for (const [text, lineEnd] of cases) {
    assert.equal(lineEndOf(new TextEncoder().encode(text)), lineEnd, JSON.stringify(text));
  }
});

// The bytes that the editor's text must be saved as, told independently of
// encode(): marks as their bytes, any other run as the platform's encoder
// writes it (a half surrogate pair as U+FFFD), line breaks as `lineEnd`.
function saved(text, lineEnd) {
  const bytes = [];
  for (const run of text.match(/[\uf700-\uf7ff]|[^\uf700-\uf7ff]+/g) ?? []) {
    const code = run.charCodeAt(0);
    if (run.length === 1 && code >= MARK && code <= MARK + 0xff) bytes.push(code - MARK);
    else bytes.push(...new TextEncoder().encode(run.replaceAll("\n", lineEnd)));
  }
  return Uint8Array.from(bytes);
}

test("every letter of the editor is saved as its UTF-8 and every mark as its byte", () => {
  const letters = ["A", "\u007f", "\u0080", "\u07ff", "\u0800", "\uf6ff", "\uf700", "\uf780", "\uf7ff",
    "\uf800", "\uffff", "\ud800", "\udbff", "\udc00", "\udfff", "\ud83c\udfb9", "\udbff\udfff", "\n", "é"];
  const next = random(5);
  for (let round = 0; round < 1000; round++) {
    let text = "";
    const count = 1 + Math.floor(next() * 8);
    for (let k = 0; k < count; k++) text += letters[Math.floor(next() * letters.length)];
    for (const lineEnd of ["\n", "\r\n", "\r"]) {
      const bytes = lineEnd === "\n" ? encode(text) : encode(text, lineEnd);
      assert.deepEqual(bytes, saved(text, lineEnd),
        `${[...text].map((c) => c.codePointAt(0).toString(16))} with ${JSON.stringify(lineEnd)}`);
    }
  }
});
