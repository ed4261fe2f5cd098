import { test } from "node:test";
import assert from "node:assert/strict";
import { folderGraph, moduleGraph } from "./import_graph.mjs";

// The page's folders from the top down: page.js builds the sections; a
// section (one part of the page) takes only from the shared concerns below
// it, never from another section; each shared concern takes only from those
// below it. A module takes from its own folder freely.
const LAYERS = [
  ["page"],
  ["converter", "document", "midi", "library"],
  ["transfer"],
  ["comparison"],
  ["common"],
];
const layerOf = (folder) => LAYERS.findIndex((layer) => layer.includes(folder));

test("the page's imports run one way: from the page to the sections, and from them to the shared pieces", () => {
  const modules = moduleGraph();
  const folders = folderGraph(modules);
  // Every folder has its place; a new one takes its place above first.
  for (const folder of folders.keys()) assert.notEqual(layerOf(folder), -1, `${folder} has no place in the layers`);
  const across = [];
  for (const [name, imported] of modules) {
    for (const other of imported) {
      assert.ok(modules.has(other), `${name} imports ${other}, which is no module of web/src`);
      const [from, to] = [name, other].map((module) => (module.includes("/") ? module.split("/")[0] : "page"));
      if (from !== to && layerOf(to) <= layerOf(from)) across.push(`${name} -> ${other}`);
    }
  }
  assert.deepEqual(across, []);
  // Nothing takes from the page's top.
  assert.deepEqual([...modules].filter(([, imported]) => imported.includes("page.js")), []);
});
