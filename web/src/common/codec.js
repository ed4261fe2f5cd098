// Bytes as text, for the page and its worker alike. The bytes are the truth:
// the editor shows them as text and gives the same bytes back.

// A byte that a text area cannot hold as it is (CR, NUL, a byte of 0x80 or
// more that is no UTF-8) is shown as a character of Unicode's private use
// area, U+F700 plus the byte, and becomes that byte again when saved. A text
// that holds such characters itself shows their bytes so, and keeps them.
export const MARK = 0xf700;
export const isMark = (code) => code >= MARK && code <= MARK + 0xff;

// The length of the UTF-8 sequence at `at`, or 0 when it is no valid one.
// Past the last byte there is none (undefined), which is no continuation byte.
function utf8Length(bytes, at) {
  const b = bytes[at];
  const next = (k) => (bytes[at + k] & 0xc0) === 0x80;
  if (b >= 0xc2 && b <= 0xdf) return next(1) ? 2 : 0;
  if (b >= 0xe0 && b <= 0xef) {
    if (!next(1) || !next(2)) return 0;
    const second = bytes[at + 1];
    if ((b === 0xe0 && second < 0xa0) || (b === 0xed && second > 0x9f)) return 0;
    return 3;
  }
  if (b >= 0xf0 && b <= 0xf4) {
    if (!next(1) || !next(2) || !next(3)) return 0;
    const second = bytes[at + 1];
    if ((b === 0xf0 && second < 0x90) || (b === 0xf4 && second > 0x8f)) return 0;
    return 4;
  }
  return 0;
}

function codePoint(bytes, at, length) {
  if (length === 2) return ((bytes[at] & 0x1f) << 6) | (bytes[at + 1] & 0x3f);
  if (length === 3) {
    return ((bytes[at] & 0x0f) << 12) | ((bytes[at + 1] & 0x3f) << 6) | (bytes[at + 2] & 0x3f);
  }
  return ((bytes[at] & 0x07) << 18) | ((bytes[at + 1] & 0x3f) << 12) |
    ((bytes[at + 2] & 0x3f) << 6) | (bytes[at + 3] & 0x3f);
}

// The line end of a text file: the one kind it uses throughout, which the
// editor shows as its own line end; with none or several kinds, LF (and a CR
// is then shown as a mark).
export function lineEndOf(bytes) {
  // The browser's own search tells the kinds at once: most texts hold no CR.
  if (!bytes.includes(13)) return "\n";
  if (!bytes.includes(10)) return "\r";
  // CR LF when every CR and every LF is one of a pair.
  let crs = 0;
  let pairs = 0;
  for (let at = bytes.indexOf(13); at !== -1; at = bytes.indexOf(13, at + 1)) {
    crs++;
    if (bytes[at + 1] === 10) pairs++;
  }
  let lfs = 0;
  for (let at = bytes.indexOf(10); at !== -1; at = bytes.indexOf(10, at + 1)) lfs++;
  return pairs === crs && pairs === lfs ? "\r\n" : "\n";
}

const MARKS = /[\uf700-\uf7ff]/;
const utf8Decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

// `bytes` as the editor's text, with `lineEnd` shown as a line break. Most
// texts need no mark: the browser's own decoder takes them at once.
export function decode(bytes, lineEnd = "\n") {
  if (!bytes.includes(0) && (lineEnd !== "\n" || !bytes.includes(13))) {
    try {
      const text = utf8Decoder.decode(bytes);
      if (!MARKS.test(text)) return lineEnd === "\n" ? text : text.replaceAll(lineEnd, "\n");
    } catch {
      // No UTF-8: byte by byte, below.
    }
  }
  return decodeByBytes(bytes, lineEnd);
}

function decodeByBytes(bytes, lineEnd) {
  const parts = [];
  let codes = [];
  const put = (code) => {
    codes.push(code);
    if (codes.length === 8192) {
      parts.push(String.fromCharCode.apply(null, codes));
      codes = [];
    }
  };
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    if (b === 13 && lineEnd === "\r\n" && bytes[i + 1] === 10) {
      put(10);
      i += 2;
    } else if (b === 13) {
      put(lineEnd === "\r" ? 10 : MARK + 13);
      i++;
    } else if (b === 0) {
      put(MARK);
      i++;
    } else if (b < 0x80) {
      put(b);
      i++;
    } else {
      const length = utf8Length(bytes, i);
      const code = length && codePoint(bytes, i, length);
      if (!length || isMark(code)) {
        put(MARK + b);
        i++;
      } else {
        if (code > 0xffff) {
          put(0xd800 + ((code - 0x10000) >> 10));
          put(0xdc00 + (code & 0x3ff));
        } else {
          put(code);
        }
        i += length;
      }
    }
  }
  parts.push(String.fromCharCode.apply(null, codes));
  return parts.join("");
}

const utf8Encoder = new TextEncoder();

// The editor's text as bytes: UTF-8, marks as their bytes, line breaks as
// `lineEnd`; a text without marks by the browser's own encoder.
export function encode(text, lineEnd = "\n") {
  if (!MARKS.test(text)) return utf8Encoder.encode(lineEnd === "\n" ? text : text.replaceAll("\n", lineEnd));
  return encodeByCharacters(text, lineEnd);
}

// The bytes of a text given in `pieces` (strings that together are the text,
// each cut just after a line break but the last), as `encode` makes them of
// the whole, as a Blob; `pause()` is awaited after each piece, so that a
// large text is encoded with the page free between pieces. A Blob of Blobs
// is no copy: the bytes of 50 MB made one array took the page a tenth of a
// second, each time.
export async function encodePieces(pieces, lineEnd, pause) {
  const parts = [];
  for (const piece of pieces) {
    parts.push(new Blob([encode(piece, lineEnd)]));
    await pause();
  }
  return new Blob(parts);
}

function encodeByCharacters(text, lineEnd) {
  const end = Array.from(lineEnd, (c) => c.charCodeAt(0));
  // At most three bytes for each character: a pair of surrogates makes four.
  const bytes = new Uint8Array(text.length * 3);
  let size = 0;
  for (let i = 0; i < text.length; i++) {
    let code = text.charCodeAt(i);
    if (code === 10) {
      for (const b of end) bytes[size++] = b;
    } else if (code < 0x80) {
      bytes[size++] = code;
    } else if (isMark(code)) {
      // A mark's byte is its low byte (MARK ends in 00).
      bytes[size++] = code & 0xff;
    } else if (code < 0x800) {
      bytes[size++] = 0xc0 | (code >> 6);
      bytes[size++] = 0x80 | (code & 0x3f);
    } else {
      const low = text.charCodeAt(i + 1);
      if (code >= 0xd800 && code <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) {
        code = 0x10000 + ((code & 0x3ff) << 10) + (low & 0x3ff);
        i++;
        bytes[size++] = 0xf0 | (code >> 18);
        bytes[size++] = 0x80 | ((code >> 12) & 0x3f);
      } else {
        if (code >= 0xd800 && code <= 0xdfff) code = 0xfffd;  // half a pair
        bytes[size++] = 0xe0 | (code >> 12);
      }
      bytes[size++] = 0x80 | ((code >> 6) & 0x3f);
      bytes[size++] = 0x80 | (code & 0x3f);
    }
  }
  return bytes.slice(0, size);
}

// The line, counted in the editor's lines, of each offset of `offsets` in
// `bytes` whose line break is `lineEnd`: one pass, in the order given.
export function lineNumbers(bytes, offsets, lineEnd) {
  const end = lineEnd === "\r" ? 13 : 10;
  const order = offsets.map((offset, index) => index).sort((a, b) => offsets[a] - offsets[b]);
  const lines = [];
  let line = 1;
  let at = 0;
  for (const index of order) {
    const offset = Math.min(offsets[index], bytes.length);
    for (; at < offset; at++) if (bytes[at] === end) line++;
    lines[index] = line;
  }
  return lines;
}
