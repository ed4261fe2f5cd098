// The folder of the user's that holds the library, through the handles of
// the File System Access API (the browser's, or stand-ins under test): its
// files found, read, written whole and removed; and what the page keeps of
// it in the browser's storage (the folder's handle, and the folder as it
// was last read and written), in a small database of its own.
import { done } from "./database.js";

const gone = (error) => error?.name === "NotFoundError" || error?.name === "TypeMismatchError";

// The handle of the file at `path` ("a.syx", "versions/a/1.syx") in the
// folder `root`, or null where there is none; `create` makes it and its folders.
async function fileHandle(root, path, create = false) {
  const parts = path.split("/");
  let folder = root;
  try {
    for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create });
    return await folder.getFileHandle(parts.at(-1), { create });
  } catch (error) {
    if (!create && gone(error)) return null;
    throw error;
  }
}

// The files at the top of the folder `root`: a Map of name to handle.
export async function topFiles(root) {
  const files = new Map();
  for await (const [name, handle] of root.entries()) if (handle.kind === "file") files.set(name, handle);
  return files;
}

// The File at `path` in `root`, or null where there is none.
export async function readFile(root, path) {
  return (await fileHandle(root, path))?.getFile() ?? null;
}

// Writes `bytes` as the file at `path` in `root`, whole: the browser writes
// them to a file of its own beside it and puts that in the file's place only
// when all is written, so a failure (or a crash) leaves the old file as it
// was, never half of the new one. Returns the File written.
export async function writeFile(root, path, bytes) {
  const handle = await fileHandle(root, path, true);
  const writable = await handle.createWritable();
  try {
    await writable.write(bytes);
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => {});
    throw error;
  }
  return handle.getFile();
}

// Removes the file at `path` in `root`, if it is there; the folders of
// versions/ that this leaves empty go too (no other folder is removed).
export async function removeFile(root, path) {
  const parts = path.split("/");
  const folders = [root];
  try {
    for (const part of parts.slice(0, -1)) folders.push(await folders.at(-1).getDirectoryHandle(part));
    await folders.at(-1).removeEntry(parts.at(-1));
  } catch (error) {
    if (gone(error)) return;
    throw error;
  }
  if (parts[0] !== "versions") return;
  // A folder that holds anything refuses to be removed: that one stays, and those above it.
  for (let k = folders.length - 1; k > 0; k--) {
    try {
      await folders[k - 1].removeEntry(parts[k - 1]);
    } catch {
      return;
    }
  }
}

// The page's own record of the folder, in the database `name` of
// `indexedDB`: get(key), put(key, value) and remove(key) of a few records
// ("folder": the handle, which IndexedDB keeps; "base": the folder as last
// synced).
export async function openKeeper(indexedDB, name = "dumpline-library-folder") {
  const request = indexedDB.open(name, 1);
  request.onupgradeneeded = () => request.result.createObjectStore("kept");
  const db = await done(request);
  const store = (mode) => db.transaction("kept", mode).objectStore("kept");
  return {
    get: (key) => done(store("readonly").get(key)),
    put: (key, value) => done(store("readwrite").put(value, key)),
    remove: (key) => done(store("readwrite").delete(key)),
  };
}
