// Every unit test of the page (tests/web/unit/*.test.mjs) in this one node
// process, as node's own test module runs them when a file is run directly:
// the exit status is not 0 when any test fails. One process instead of one
// for every file, because it is started again for every mutant.
import { readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const folder = resolve(process.argv[2] ?? "tests/web/unit");
for (const name of readdirSync(folder).filter((n) => n.endsWith(".test.mjs")).sort()) {
  await import(pathToFileURL(join(folder, name)).href);
}
