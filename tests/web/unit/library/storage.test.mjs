import { test } from "node:test";
import assert from "node:assert/strict";
import { asksBeforeKeeping, BLOCKED, CLOSED, FULL, kindOf, LibraryError, libraryError, NEWER, NONE, privateWindow,
  sentence, storageLine, troubleLine, troubleOf } from "../../../../web/src/library/storage.js";

// An error as a browser makes it: a name, a message, a legacy code.
const browserError = (name, message = "", code = 0) => Object.assign(new Error(message), { name, code });
const quota = browserError("QuotaExceededError", "", 22);

test("the browsers' errors are told by kind: a refusal, what follows one, a newer form, a closed connection", () => {
  const cases = [
    // Chromium: the commit refused, without a message; Firefox: the request refused, with one.
    [quota, {}, FULL],
    [browserError("QuotaExceededError", "The current transaction exceeded its quota limitations."), {}, FULL],
    // By the legacy code alone.
    [browserError("Error", "", 22), {}, FULL],
    // A request aborted by the transaction that the browser refused.
    [browserError("AbortError"), { transaction: quota }, FULL],
    // Firefox's next change right after a refusal, and others that follow one.
    [browserError("InvalidStateError", "A mutation operation was attempted on a database that did not allow mutations."),
      { refusedBefore: true }, FULL],
    [browserError("ReadOnlyError"), { refusedBefore: true }, FULL],
    [browserError("AbortError"), { refusedBefore: true }, FULL],
    [browserError("UnknownError"), { refusedBefore: true }, FULL],
    // Not after a refusal, they are what they are.
    [browserError("InvalidStateError"), {}, null],
    [browserError("AbortError"), { transaction: browserError("ConstraintError") }, null],
    // A request's own error is its cause, whatever the transaction says.
    [browserError("DataError"), { transaction: quota }, null],
    // Firefox's next change after a refusal, met by a request that its failure aborted.
    [browserError("AbortError"), { transaction: browserError("InvalidStateError"), refusedBefore: true }, FULL],
    [browserError("DataError"), { refusedBefore: true }, null],
    // The database of a newer form than the page knows.
    [browserError("VersionError"), {}, NEWER],
    // Once the connection was closed under the page, every error is why.
    [browserError("InvalidStateError"), { closed: NEWER }, NEWER],
    [quota, { closed: CLOSED }, CLOSED],
    [new TypeError("not a string"), {}, null],
  ];
  for (const [error, context, kind] of cases) {
    const told = libraryError(error, context);
    assert.equal(kindOf(told), kind, `${error.name} ${JSON.stringify(context)}`);
    const cause = error.name === "AbortError" && context.transaction ? context.transaction : error;
    if (!kind) assert.equal(told, cause);
    else assert.equal(told.cause, context.closed ? error : cause);
  }
  assert.equal(libraryError(null), null);
  assert.equal(libraryError(null, { refusedBefore: true }), null);
  assert.equal(kindOf(libraryError(null, { transaction: quota })), FULL);
  // The kinds are words that the page's two bundles and the section tell each other.
  assert.deepEqual([FULL, NEWER, CLOSED, NONE, BLOCKED], ["full", "newer", "closed", "none", "blocked"]);
  const own = new LibraryError(NEWER);
  assert.equal(libraryError(own, { closed: CLOSED }), own);
  assert.equal(kindOf(new Error("other")), null);
  assert.equal(kindOf(null), null);
  // One made by the other bundle of the page (its own LibraryError) is told by its name and kind.
  const fromOtherBundle = Object.assign(new Error("words"), { name: "LibraryError", kind: FULL });
  assert.equal(kindOf(fromOtherBundle), FULL);
  assert.equal(libraryError(fromOtherBundle), fromOtherBundle);
  assert.equal(kindOf(Object.assign(new Error(), { name: "LibraryError", kind: "other" })), null);
  assert.equal(kindOf(Object.assign(new Error(), { kind: FULL })), null);
});

test("each kind says plainly what happened and what to do", () => {
  assert.deepEqual([FULL, NEWER, CLOSED, NONE].map((kind) => new LibraryError(kind).message), [
    "the browser refused to keep more (its storage for this page is full)",
    "a newer version of the page has changed the library (in another tab): reload this page to use it",
    "the browser closed the library here (its data was deleted or cleared): reload this page",
    "this browser keeps no database for the page here",
  ]);
  const error = new LibraryError(FULL, quota);
  assert.deepEqual([error.name, error.kind, error.cause, error instanceof Error], ["LibraryError", FULL, quota, true]);
  assert.equal(new LibraryError(NONE).cause, null);
  assert.equal(troubleOf(error), "The browser refused to keep more (its storage for this page is full).");
  assert.equal(troubleOf(new Error("the port is gone")), "Stopped by an error: the port is gone.");
  assert.equal(troubleOf("gone"), "Stopped by an error: gone.");
  assert.equal(sentence("done already."), "Done already.");
  assert.equal(sentence("asked?"), "Asked?");
  assert.equal(sentence("said!"), "Said!");
  assert.equal(sentence("e.g. this"), "E.g. this.");
  assert.equal(troubleOf(null), "Stopped by an error: null.");
});

test("the section's alert says an older tab in the way, a newer page, a closed library, or no library at all", () => {
  assert.equal(troubleLine(BLOCKED), "Another tab holds the library open with an older version of the page: " +
    "close or reload that tab, and the library opens here by itself.");
  for (const trouble of [NEWER, new LibraryError(NEWER)]) {
    assert.equal(troubleLine(trouble), "A newer version of the page has changed the library (in another tab): " +
      "reload this page to use it.");
  }
  assert.equal(troubleLine(CLOSED), "The browser closed the library here (its data was deleted or cleared): " +
    "reload this page.");
  const none = "as some private windows and pages opened from disk do not: nothing can be kept in it. Save each dump " +
    "with its Save link instead; where the library works, its Export is your backup.";
  assert.equal(troubleLine(new LibraryError(NONE)),
    `This browser keeps no library for this page here (this browser keeps no database for the page here), ${none}`);
  assert.equal(troubleLine(new Error("The operation is insecure.")),
    `This browser keeps no library for this page here (The operation is insecure.), ${none}`);
  assert.equal(troubleLine("no library"), `This browser keeps no library for this page here (no library), ${none}`);
  assert.equal(troubleLine(null), `This browser keeps no library for this page here (null), ${none}`);
});

test("the storage line: what is used of what is allowed, and whether it is kept, not promised, or in a private window", () => {
  const used = "The library and the page use 21 MB of about 10737 MB this browser allows.";
  const sizes = { usage: 20_500_000, quota: 10_737_418_240 };
  assert.equal(storageLine({ ...sizes, persisted: true, inPrivate: true }),
    `${used} The browser keeps them until you delete them.`);
  assert.equal(storageLine({ ...sizes, persisted: false }), `${used} The browser did not promise to keep them: it may ` +
    "clear them when the disk runs short, so Export the library now and then.");
  assert.equal(storageLine({ ...sizes, inPrivate: true }), `${used} This looks like a private window: the browser ` +
    "deletes the library when the window closes, so Export it before you close the window.");
  assert.match(storageLine({}), /^The library and the page use 0\.0 MB of about 0\.0 MB this browser allows\. The browser did not/);
  // Tenths below 10 MB, whole megabytes from there.
  assert.match(storageLine({ usage: 9_949_999, quota: 10_000_000 }), /use 9\.9 MB of about 10 MB /);
});

test("a window looks private where a browser that asks the user refused at once, and only there", () => {
  for (const [answer, answeredMs, asksUser, expected] of [
    [false, 3, true, true],
    [false, 249, true, true],
    // The user was asked and said no; not answered yet; or promised.
    [false, 250, true, false],
    [null, 0, true, false],
    [true, 2, true, false],
    // Chromium answers at once in every window.
    [false, 3, false, false],
  ]) {
    assert.equal(privateWindow({ answer, answeredMs, asksUser }), expected, `${answer} ${answeredMs} ${asksUser}`);
  }
  assert.equal(asksBeforeKeeping({ mozInnerScreenX: 0 }), true);
  assert.equal(asksBeforeKeeping({}), false);
});
