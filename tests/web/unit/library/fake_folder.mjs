// A folder in memory with the handles of the File System Access API, as the
// browser gives them for a folder the user chose: what folder_io.js uses of
// them. A file written is put in place only when its writer closes, as the
// browser does; `failing` (a function of the operation "write", "close",
// "create" or "remove" and the path, answering the name of an error or null)
// makes operations fail as a full, read-only or vanished folder would. Each
// change of a file gives it a later date; `reads` lists the files whose bytes were read.
let clock = 1_800_000_000_000;

const fail = (name) => {
  throw new DOMException(`stand-in ${name}`, name);
};

export function fakeFolder(name = "presets") {
  const state = { failing: () => null, reads: [] };
  const check = (operation, path) => {
    const error = state.failing(operation, path);
    if (error) fail(error);
  };

  function fileHandle(name, path, record) {
    return {
      kind: "file", name,
      async getFile() {
        const file = new File([record.bytes], name, { lastModified: record.modified });
        const read = file.arrayBuffer.bind(file);
        file.arrayBuffer = () => {
          state.reads.push(path);
          return read();
        };
        return file;
      },
      async createWritable() {
        check("create", path);
        const pieces = [];
        let open = true;
        return {
          async write(bytes) {
            check("write", path);
            pieces.push(typeof bytes === "string" ? new TextEncoder().encode(bytes) : Uint8Array.from(bytes));
          },
          async close() {
            check("close", path);
            if (!open) fail("TypeError");
            open = false;
            record.bytes = Uint8Array.from(pieces.flatMap((piece) => [...piece]));
            record.modified = ++clock;
          },
          async abort() {
            open = false;
          },
        };
      },
    };
  }

  function folderHandle(name, folder, path) {
    const childPath = (child) => (path ? `${path}/${child}` : child);
    return {
      kind: "directory", name,
      async* entries() {
        for (const [child, node] of [...folder.children]) {
          yield [child, node.children ? folderHandle(child, node, childPath(child)) : fileHandle(child, childPath(child), node)];
        }
      },
      async getDirectoryHandle(child, { create = false } = {}) {
        let node = folder.children.get(child);
        if (node && !node.children) fail("TypeMismatchError");
        if (!node) {
          if (!create) fail("NotFoundError");
          check("create", childPath(child));
          node = { children: new Map() };
          folder.children.set(child, node);
        }
        return folderHandle(child, node, childPath(child));
      },
      async getFileHandle(child, { create = false } = {}) {
        let node = folder.children.get(child);
        if (node?.children) fail("TypeMismatchError");
        if (!node) {
          if (!create) fail("NotFoundError");
          check("create", childPath(child));
          // Made empty, as the browser makes it, before anything is written.
          node = { bytes: new Uint8Array(), modified: ++clock };
          folder.children.set(child, node);
        }
        return fileHandle(child, childPath(child), node);
      },
      async removeEntry(child, { recursive = false } = {}) {
        const node = folder.children.get(child);
        if (!node) fail("NotFoundError");
        if (node.children?.size && !recursive) fail("InvalidModificationError");
        check("remove", childPath(child));
        folder.children.delete(child);
      },
    };
  }

  const top = { children: new Map() };
  const node = (path, create) => {
    const parts = path.split("/");
    let folder = top;
    for (const part of parts.slice(0, -1)) {
      if (!folder.children.has(part)) {
        if (!create) return null;
        folder.children.set(part, { children: new Map() });
      }
      folder = folder.children.get(part);
    }
    return { folder, name: parts.at(-1) };
  };
  return {
    root: folderHandle(name, top, ""),
    get reads() {
      return state.reads;
    },
    set failing(answer) {
      state.failing = answer;
    },
    // The files as a test sees them: each path (with its folders) and its bytes.
    files() {
      const all = {};
      const walk = (folder, prefix) => {
        for (const [name, child] of folder.children) {
          if (child.children) walk(child, `${prefix}${name}/`);
          else all[`${prefix}${name}`] = child.bytes;
        }
      };
      walk(top, "");
      return all;
    },
    // Changes made outside the page, as git, the console tool or a person makes them.
    write(path, bytes) {
      const { folder, name } = node(path, true);
      folder.children.set(name, { bytes: typeof bytes === "string" ? new TextEncoder().encode(bytes) : Uint8Array.from(bytes),
        modified: ++clock });
    },
    remove(path) {
      const { folder, name } = node(path, false) ?? {};
      folder?.children.delete(name);
    },
    text(path) {
      const { folder, name } = node(path, false) ?? {};
      const file = folder?.children.get(name);
      return file ? new TextDecoder().decode(file.bytes) : null;
    },
  };
}
