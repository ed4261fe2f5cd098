// Files opened in the editor: chosen, or dropped anywhere on the page but
// the library (a drop there imports into it). Text dragged within the editor
// is the editor's own (it moves); anything else is refused.
import { notOpened, nothingDropped } from "../common/wording.js";

// `road` is the open road (open.js): its `open`, and `beginOpen`/`endOpen`
// around a file being read.
export function setUpFiles({ $, say, road }) {
  // Opens `file`, saying after the result `note`; a file the browser cannot
  // read (a folder, a file gone) is said so.
  async function openFile(file, note = "") {
    if (!file) return;
    // From the moment it is chosen: a key pressed while a large file is read is refused, not lost.
    road.beginOpen();
    try {
      // The file itself goes to the worker, which reads it: read here, a 50 MB
      // file held the page while its bytes were put together. Its first bytes
      // tell at once whether it can be read at all.
      try {
        await file.slice(0, 1).arrayBuffer();
      } catch (error) {
        say("file", `${file.name} could not be read (${error.message || error.name}): ` +
          `open a .syx or .txt file.${note ? ` ${note}` : ""}`);
        return;
      }
      await road.open(file, file.name, { where: "file", note });
    } finally {
      road.endOpen();
    }
  }

  $("file").addEventListener("change", async () => {
    await openFile($("file").files[0]);
    $("file").value = "";  // the same file chosen again is read again
  });

  let dragDepth = 0;
  const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes("Files");
  const inEditor = (event) => event.composedPath().includes($("text"));
  document.addEventListener("dragenter", (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    dragDepth++;
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", (event) => {
    if (!hasFiles(event)) return;
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) document.body.classList.remove("dragging");
  });
  document.addEventListener("dragover", (event) => {
    if (!hasFiles(event) && inEditor(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = hasFiles(event) ? "copy" : "none";
  });
  document.addEventListener("drop", (event) => {
    dragDepth = 0;
    document.body.classList.remove("dragging");
    // A drop on the library imports into it instead.
    if (event.target instanceof Element && event.target.closest("#library")) return;
    if (!hasFiles(event) && inEditor(event)) return;
    event.preventDefault();
    // Folders are told from files while the drop lasts; their entries are gone after.
    const dropped = [...event.dataTransfer.items].filter((item) => item.kind === "file").map((item) => ({
      file: item.getAsFile(), folder: item.webkitGetAsEntry?.()?.isDirectory === true }));
    const files = dropped.filter((d) => !d.folder && d.file).map((d) => d.file);
    const folders = dropped.filter((d) => d.folder).map((d) => d.file?.name ?? "a folder");
    if (files.length === 0) {
      say("file", nothingDropped(folders));
      return;
    }
    openFile(files[0], notOpened(files.slice(1).map((f) => f.name), folders));
  });
}
