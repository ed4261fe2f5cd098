// Storage that refuses to keep more, as the browsers do, patched into
// fake-indexeddb for the library's tests: `storage.refusal` (null for none)
// is asked at each put or add of a change whether to fail it, as Firefox
// fails the request that goes over (then aborting the transaction), and at
// each commit whether to abort it, as Chromium does; each answers the name
// of the error to fail with, or null. A transaction counts its puts and the
// bytes they write (`puts`, `written`).
import { createRequire } from "node:module";
import path from "node:path";

const packages = process.env.DUMPLINE_TEST_PACKAGES;
const require = createRequire(packages ? path.join(packages, "package.json") : import.meta.url);
const { IDBObjectStore, IDBTransaction } = require("fake-indexeddb");

export const storage = { refusal: null };
const sizeOf = (value) => {
  if (ArrayBuffer.isView(value)) return value.byteLength;
  if (typeof value === "string") return value.length;
  if (Array.isArray(value)) return value.reduce((sum, item) => sum + sizeOf(item), 0);
  if (value && typeof value === "object") return Object.values(value).reduce((sum, item) => sum + sizeOf(item), 8);
  return 8;
};
for (const method of ["put", "add"]) {
  const original = IDBObjectStore.prototype[method];
  IDBObjectStore.prototype[method] = function (value, key) {
    const tx = this.transaction;
    tx.puts = (tx.puts ?? 0) + 1;
    tx.written = (tx.written ?? 0) + sizeOf(value);
    const refused = storage.refusal?.atPut?.(tx);
    if (!refused) return original.call(this, value, key);
    return tx._execRequestAsync({ source: this, operation: () => {
      throw new DOMException("The current transaction exceeded its quota limitations.", refused);
    } });
  };
}
const start = IDBTransaction.prototype._start;
IDBTransaction.prototype._start = function () {
  const committing = this._requests.length === 0 && this._state !== "finished" && !this.error;
  const refused = committing && this.mode === "readwrite" && storage.refusal?.atCommit?.(this);
  if (!refused) return start.call(this);
  this._abort(refused);
  return undefined;
};
export const refuseEvery = { atPut: () => "QuotaExceededError" };
export const refuseCommits = { atCommit: (tx) => (tx.puts ? "QuotaExceededError" : null) };
