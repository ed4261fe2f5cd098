// Save links: what the page offers to save of the document (doc_state.js)
// and of the dump as it arrived from a device.

// Offers for download as `name` through the link `link` the bytes that
// `bytes()` gives when the link is followed; nothing when `size` is 0. An
// incomplete result says so in the link and the name.
export function offer(link, bytes, name, size, { incomplete = false, label = "Save" } = {}) {
  if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
  // A link with an address, so that it looks and works like one, also from
  // the keyboard; the address of its bytes is made when it is followed.
  link.href = "#";
  link.hidden = !size;
  link.bytes = bytes;
  if (link.hidden) return;
  const file = incomplete ? name.replace(/(\.\w+)$/, "-incomplete$1") : name;
  link.download = file;
  link.textContent = incomplete ? `${label} ${file} (incomplete: the rest is missing)` : `${label} ${file}`;
}

// Makes a save link's bytes when it is followed: a large text is not encoded
// again after every pause in typing.
export function makeBytesOnSave(link, onSave = () => {}) {
  link.addEventListener("click", () => {
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([link.bytes()], { type: "application/octet-stream" }));
    onSave();
  });
}

// A text whose last line has no line end, with one: the page's own text,
// typed or compared, is no file cut short.
export const completeText = (text) => (text === "" || text.endsWith("\n") ? text : `${text}\n`);
