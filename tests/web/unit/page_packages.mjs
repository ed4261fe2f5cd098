// The npm packages that some unit tests import, and the page's modules they
// load (the editor's state, fast-check), are the page's own (web/package.json,
// pinned by its lockfile). Node finds a package only in a node_modules folder
// above the file that imports it, which neither tests/web/unit nor, in a
// build, web/src has: this hook looks for it, when not found there, in web/
// (after `npm ci` there) and then in the folder that DUMPLINE_PAGE_PACKAGES
// names (the build's copy, installed by the build). web/ comes first because
// the page's modules find their packages there on their own: one copy of the
// editor's state for the tests and the modules alike.
//
// Imported by a test for its effect; the import of a package must come after
// it, by `await import(...)`. Node runs the hook itself in a thread of its own.
import { register } from "node:module";
import { isMainThread } from "node:worker_threads";
import { fileURLToPath, pathToFileURL } from "node:url";

let folders = [];

export function initialize(data) {
  folders = data;
}

export async function resolve(specifier, context, next) {
  try {
    return await next(specifier, context);
  } catch (error) {
    const bare = !/^(\.|\/|[a-z]+:)/.test(specifier);
    if (error.code !== "ERR_MODULE_NOT_FOUND" || !bare) throw error;
    for (const folder of folders) {
      try {
        return await next(specifier, { ...context, parentURL: pathToFileURL(`${folder}/package.json`).href });
      } catch {
        // Not in this folder either.
      }
    }
    error.message += ` (looked also in ${folders.join(" and ")}: run \`npm ci\` in web/)`;
    throw error;
  }
}

if (isMainThread) {
  const web = fileURLToPath(new URL("../../../web", import.meta.url));
  register(import.meta.url, { data: [web, process.env.DUMPLINE_PAGE_PACKAGES].filter(Boolean) });
}
