#!/usr/bin/env node
// Which module of the page imports which (web/src): read from the modules'
// own import lines, by folder and by module. Printed, it shows the page's
// layout at a glance; the unit test of the layout (layout.test.mjs, beside it)
// holds it to the rule that it runs one way.
//   node tests/web/unit/import_graph.mjs [--modules]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const SOURCE = fileURLToPath(new URL("../../../web/src/", import.meta.url));

// The folder of a module of web/src ("page" for the modules at its top), and its name within web/src.
export const folderOf = (name) => (name.includes("/") ? name.slice(0, name.indexOf("/")) : name.replace(/\.js$/, ""));

// The modules' relative imports, static and dynamic, and re-exports.
const IMPORT = /(?:^|[\s;])(?:import|export)\s*(?:[^"'();]*?\sfrom\s*)?\(?\s*["'](\.{1,2}\/[^"']+)["']/g;

// Every module of `source` (its name within it, as "midi/state.js") with the
// modules it imports, each sorted.
export function moduleGraph(source = SOURCE) {
  const graph = new Map();
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith(".js")) {
        const text = fs.readFileSync(file, "utf8");
        const imported = [...text.matchAll(IMPORT)].map((m) => path.relative(source, path.resolve(folder, m[1])))
          .map((name) => name.split(path.sep).join("/"));
        graph.set(path.relative(source, file).split(path.sep).join("/"), [...new Set(imported)].sort());
      }
    }
  };
  walk(source);
  return graph;
}

// The folders that each folder's modules import, itself left out.
export function folderGraph(modules = moduleGraph()) {
  const folders = new Map();
  for (const [name, imported] of modules) {
    const from = folderOf(name);
    const to = folders.get(from) ?? new Set();
    for (const other of imported) if (folderOf(other) !== from) to.add(folderOf(other));
    folders.set(from, to);
  }
  return new Map([...folders].sort(([a], [b]) => (a === "page" ? -1 : b === "page" ? 1 : a.localeCompare(b)))
    .map(([folder, to]) => [folder, [...to].sort()]));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const modules = moduleGraph();
  for (const [folder, to] of folderGraph(modules)) console.log(`${folder} -> ${to.join(", ") || "(nothing)"}`);
  if (process.argv.includes("--modules")) {
    console.log("");
    for (const [name, imported] of modules) console.log(`${name} -> ${imported.join(", ") || "(nothing)"}`);
  }
}
