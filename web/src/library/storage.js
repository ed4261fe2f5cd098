// What the browser does with the library's storage, in words: the troubles
// a change or a read of the library can meet, each of one kind that the
// page can test and say plainly (the browsers' own errors name them
// differently, or not at all), and the line that says how much storage the
// library uses and whether the browser promised to keep it.

// The kinds of trouble, as LibraryError's `kind`:
// - "full": the browser refused to keep more: its storage for this page is
//   full (its quota, or the disk). The change was not kept, none of it.
// - "newer": a newer version of the page, in another tab, changed the
//   library's form: this page's connection gave way to it, or finds the
//   database newer than it knows. Reloading this page gets the newer one.
// - "closed": the browser closed the library's database under the page (its
//   data was deleted or cleared, from another tab or the browser's settings).
// - "none": the browser keeps no database for this page here.
export const FULL = "full";
export const NEWER = "newer";
export const CLOSED = "closed";
export const NONE = "none";

const WORDS = {
  [FULL]: "the browser refused to keep more (its storage for this page is full)",
  [NEWER]: "a newer version of the page has changed the library (in another tab): reload this page to use it",
  [CLOSED]: "the browser closed the library here (its data was deleted or cleared): reload this page",
  [NONE]: "this browser keeps no database for the page here",
};

// A trouble of the library's storage of one of the kinds above; `cause` is
// the browser's own error, where there was one.
export class LibraryError extends Error {
  constructor(kind, cause = null) {
    super(WORDS[kind]);
    this.name = "LibraryError";
    this.kind = kind;
    this.cause = cause;
  }
}

// The kind of `error`, or null for any other error. Told by its name, not
// its class: the page's head script and its main script are bundled apart,
// each with a LibraryError of its own.
export const kindOf = (error) => (error?.name === "LibraryError" && error.kind in WORDS ? error.kind : null);

// The browsers' errors for storage refused: Chromium's QuotaExceededError
// comes with the transaction's abort, as a rule without a message; Firefox's
// with the request that met it, then with the transaction.
const isQuota = (error) => error?.name === "QuotaExceededError" || error?.code === 22;

// What follows a refusal: in Firefox the next change on the same connection
// fails as an InvalidStateError ("A mutation operation was attempted on a
// database that did not allow mutations."), and the requests of an aborted
// transaction as AbortError.
const FOLLOWS = new Set(["InvalidStateError", "ReadOnlyError", "AbortError", "UnknownError"]);

// `error` (thrown by a change or read, or null) told as one of the kinds
// above where it is one of them, else as it is. `transaction` is the error of
// the transaction it was made in, if any: a request's AbortError is told by
// what aborted the transaction, and is that error where it is of no kind. `refusedBefore` says whether the browser
// refused a change on this connection before: what follows a refusal is then
// the refusal too. `closed` is the kind this connection was closed by, if it
// was: every error after that is that kind.
export function libraryError(error, { transaction = null, refusedBefore = false, closed = null } = {}) {
  if (kindOf(error)) return error;
  if (closed) return new LibraryError(closed, error);
  // A request aborted with its transaction (or none said): what aborted that is the cause.
  const cause = (!error || error.name === "AbortError") && transaction ? transaction : error;
  if (isQuota(cause)) return new LibraryError(FULL, cause);
  if (refusedBefore && FOLLOWS.has(cause?.name)) return new LibraryError(FULL, cause);
  if (cause?.name === "VersionError") return new LibraryError(NEWER, cause);
  return cause;
}

// `text` begun with a capital letter and ended with a full stop: a clause as a sentence of its own.
export const sentence = (text) => `${text[0].toUpperCase()}${text.slice(1)}${/[.!?]$/.test(text) ? "" : "."}`;

// Another tab holds the library open at an older form, so this page waits to open it.
export const BLOCKED = "blocked";

// The section's alert for a trouble of the whole library, told by opening.js
// (BLOCKED, NEWER, CLOSED) or met as the library opened (a LibraryError, or
// another error: the browser keeps no library here, and says why).
export function troubleLine(trouble) {
  if (trouble === BLOCKED) {
    return "Another tab holds the library open with an older version of the page: close or reload that tab, " +
      "and the library opens here by itself.";
  }
  let kind = kindOf(trouble);
  if (typeof trouble === "string") kind = trouble in WORDS ? trouble : null;
  if (kind === NEWER || kind === CLOSED) return sentence(WORDS[kind]);
  const why = kind ? WORDS[kind] : trouble?.message || String(trouble);
  return `This browser keeps no library for this page here (${why}), as some private windows and pages opened ` +
    "from disk do not: nothing can be kept in it. Save each dump with its Save link instead; where the library " +
    "works, its Export is your backup.";
}

// What a change of the library that met `error` says: the sentence of its
// kind, else the error's own words.
export const troubleOf = (error) => (kindOf(error) ? sentence(error.message)
  : `Stopped by an error: ${error?.message || error}.`);

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;

// The storage line: what the library and the page use (`usage`) of what the
// browser allows (`quota`), in bytes, as its estimate says; whether the
// browser promised to keep them (`persisted`), and whether the window looks
// private (see privateWindow), where they go when it closes.
export function storageLine({ usage = 0, quota = 0, persisted = false, inPrivate = false }) {
  const used = `The library and the page use ${megabytes(usage)} of about ${megabytes(quota)} this browser allows.`;
  if (persisted) return `${used} The browser keeps them until you delete them.`;
  if (inPrivate) {
    return `${used} This looks like a private window: the browser deletes the library when the window closes, ` +
      "so Export it before you close the window.";
  }
  return `${used} The browser did not promise to keep them: it may clear them when the disk runs short, ` +
    "so Export the library now and then.";
}

// How soon an answer of the browser to the request to keep the library came
// without the user being asked, in ms.
const AT_ONCE_MS = 250;

// Whether this browser asks the user before it promises to keep a page's
// storage: Firefox does (and alone has window.mozInnerScreenX); Chromium and
// Safari decide by themselves.
export const asksBeforeKeeping = (win) => "mozInnerScreenX" in win;

// Whether the window looks private, from how the browser answered the
// request to keep the library (navigator.storage.persist()): `answer` (true,
// false, or null while it is not answered), `answeredMs` how long it took,
// and `asksUser`, whether this browser asks the user before it promises
// (Firefox does; Chromium decides by itself, at once, in any window).
// Firefox's private windows refuse at once without asking; so does a Firefox
// whose user refused this page before and told it to remember, a false alarm
// that only asks for an Export. Chromium cannot be told: since version 138
// its estimate gives the same quota in an Incognito window as in any other,
// on purpose.
export const privateWindow = ({ answer, answeredMs, asksUser }) =>
  asksUser && answer === false && answeredMs < AT_ONCE_MS;
