// Workers of the page: each runs a script of its own, beside the page when
// it is served, or, in the page in one file, from the page's own data
// blocks, since a browser lets no page opened from disk load a worker's file.

// The bytes of a data block of the single-file page: gzip in base64.
export async function unpack(element) {
  const packed = Uint8Array.from(atob(element.textContent.trim()), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A worker running `file` (a script beside the page), or the script of the
// data block `blockId` where the page has one.
export async function startWorker(document, file, blockId, options = {}) {
  const source = document.getElementById(blockId);
  if (source === null) return new Worker(file, options);
  const script = await unpack(source);
  return new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })), options);
}
