// What the page's browser tests share: the page served from its build
// folder on 127.0.0.1, and the messages of a dump.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

// The messages of a dump, each from its F0 to its F7.
export function messagesOf(dump) {
  const messages = [];
  for (let start = dump.indexOf(0xf0); start >= 0; start = dump.indexOf(0xf0, start + 1)) {
    messages.push(dump.subarray(start, dump.indexOf(0xf7, start) + 1));
  }
  return messages;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
  ".wasm": "application/wasm", ".webmanifest": "application/manifest+json" };

// Serves `folder` on a free port of 127.0.0.1; `changed`, where given, maps a
// file's name to what to add to it, for a new version of the page.
export function serve(folder, changed = {}) {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://127.0.0.1").pathname.replace(/^\/$/, "/index.html");
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
      "Cache-Control": "no-store" });
    response.end(Buffer.concat([fs.readFileSync(file), Buffer.from(changed[path.basename(file)] ?? "")]));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}
