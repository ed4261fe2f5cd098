import { test } from "node:test";
import assert from "node:assert/strict";
import { yieldToPage } from "../../../../web/src/common/pace.js";

test("the page is let go: what waits resumes after what is already due, by a message, not a timer", async (t) => {
  const order = [];
  const waited = yieldToPage().then(() => order.push("after the pause"));
  assert.ok(waited instanceof Promise);
  queueMicrotask(() => order.push("a microtask"));
  await Promise.resolve();
  assert.deepEqual(order, ["a microtask"]);
  // A timer held back (as in a page in the background) does not hold it.
  t.mock.timers.enable({ apis: ["setTimeout", "setImmediate"] });
  await waited;
  assert.deepEqual(order, ["a microtask", "after the pause"]);
});
