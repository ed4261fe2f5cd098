// The library's folder through its handles: a file that is not there reads
// as none, whatever stands in its way, while any other trouble is said; a
// file removed takes with it the versions/ folders it leaves empty, and no
// other; the files at the top are files only; the page's own record of the
// folder is kept under the same name from one version of the page to the next.
import { IDBFactory } from "./stand_ins.mjs";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fakeFolder } from "./fake_folder.mjs";

const { openKeeper, readFile, removeFile, topFiles, writeFile } = await import("../../../../web/src/library/folder_io.js");

// Every file and folder under `root`, a folder with a "/" after it: an empty folder is listed too.
async function everything(root, prefix = "") {
  const all = [];
  for await (const [name, handle] of root.entries()) {
    if (handle.kind === "file") all.push(`${prefix}${name}`);
    else all.push(`${prefix}${name}/`, ...await everything(handle, `${prefix}${name}/`));
  }
  return all.sort();
}

test("a file removed takes the versions/ folders it leaves empty, and no other folder", async () => {
  for (const [files, removed, left] of [
    [["versions/a/1.syx"], "versions/a/1.syx", []],
    [["versions/a/1.syx", "versions/a/2.syx"], "versions/a/1.syx", ["versions/", "versions/a/", "versions/a/2.syx"]],
    [["versions/a/1.syx", "versions/b/1.syx"], "versions/a/1.syx", ["versions/", "versions/b/", "versions/b/1.syx"]],
    [["a.syx", "versions/a/1.syx"], "versions/a/1.syx", ["a.syx"]],
    [["sub/x.syx"], "sub/x.syx", ["sub/"]],
    // Not there, or a file where a folder would be: nothing to remove.
    [["a.syx"], "versions/a/1.syx", ["a.syx"]],
    [["a.syx"], "a.syx/1.syx", ["a.syx"]],
  ]) {
    const folder = fakeFolder();
    for (const path of files) folder.write(path, "x");
    await removeFile(folder.root, removed);
    assert.deepEqual(await everything(folder.root), left, `${files} less ${removed}`);
  }
  // A removal refused is said.
  const refusing = fakeFolder();
  refusing.write("a.syx", "x");
  refusing.failing = (operation) => (operation === "remove" ? "NotAllowedError" : null);
  await assert.rejects(removeFile(refusing.root, "a.syx"), { name: "NotAllowedError" });
  assert.deepEqual(await everything(refusing.root), ["a.syx"]);
});

test("a file not there reads as none, a folder in its way or a file in its folder's; other troubles are said", async () => {
  const folder = fakeFolder();
  folder.write("a.syx", "bytes");
  folder.write("versions/a/1.syx", "old");
  assert.equal(await (await readFile(folder.root, "a.syx")).text(), "bytes");
  assert.equal(await (await readFile(folder.root, "versions/a/1.syx")).text(), "old");
  for (const path of ["b.syx", "versions/b/1.syx", "versions", "a.syx/1.syx"]) {
    assert.equal(await readFile(folder.root, path), null, path);
  }
  const denied = { getFileHandle: async () => { throw new DOMException("denied", "NotAllowedError"); } };
  await assert.rejects(readFile(denied, "a.syx"), { name: "NotAllowedError" });
  // Written where a file stands in the way of its folder: said, not taken for a file that is not there.
  await assert.rejects(writeFile(folder.root, "a.syx/1.syx", Uint8Array.of(1)), { name: "TypeMismatchError" });
  assert.equal(await (await writeFile(folder.root, "versions/b/1.syx", Uint8Array.of(65))).text(), "A");
});

test("the files at the top of the folder are its files, not its folders", async () => {
  const folder = fakeFolder();
  folder.write("a.syx", "x");
  folder.write("a.txt", "x");
  folder.write("versions/a/1.syx", "x");
  assert.deepEqual([...(await topFiles(folder.root)).keys()].sort(), ["a.syx", "a.txt"]);
});

test("the page's record of the folder is kept in its own database, under the name it has always had", async () => {
  const indexedDB = new IDBFactory();
  const keeper = await openKeeper(indexedDB);
  await keeper.put("base", { at: 1 });
  assert.deepEqual((await indexedDB.databases()).map((db) => db.name), ["dumpline-library-folder"]);
  assert.deepEqual(await (await openKeeper(indexedDB)).get("base"), { at: 1 });
});
