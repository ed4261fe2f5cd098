import { test } from "node:test";
import assert from "node:assert/strict";
import { Element } from "../dom_stand_in.mjs";
import { completeText, makeBytesOnSave, offer } from "../../../../web/src/common/save_links.js";

// A link as the page has it: an address, hidden or not, a download name.
function link() {
  const element = new Element("a");
  element.href = "";
  element.hidden = false;
  element.download = "";
  return element;
}

test("a text's last line gets its line end; an empty text and a whole one stay as they are", () => {
  assert.equal(completeText("NAME a"), "NAME a\n");
  assert.equal(completeText("NAME a\nEND"), "NAME a\nEND\n");
  assert.equal(completeText("NAME a\n"), "NAME a\n");
  assert.equal(completeText("\nNAME a"), "\nNAME a\n");
  assert.equal(completeText(""), "");
});

test("a link offers its bytes under its name, says so when incomplete, and is hidden with nothing to save", (t) => {
  const revoked = [];
  t.mock.method(URL, "revokeObjectURL", (address) => revoked.push(address));
  const save = link();
  const bytes = () => Uint8Array.of(1);
  offer(save, bytes, "preset.txt", 12);
  assert.deepEqual([save.href, save.hidden, save.download, save.textContent, save.bytes],
    ["#", false, "preset.txt", "Save preset.txt", bytes]);
  offer(save, bytes, "cut.syx", 3, { incomplete: true });
  assert.deepEqual([save.download, save.textContent], ["cut-incomplete.syx", "Save cut-incomplete.syx (incomplete: the rest is missing)"]);
  // Only the extension at the end stays after the mark.
  offer(save, bytes, "v1.2 night.txt", 3, { incomplete: true });
  assert.equal(save.download, "v1.2 night-incomplete.txt");
  offer(save, bytes, "received 2026-12-15 22-31-05.syx", 3, { label: "Save the dump as received," });
  assert.equal(save.textContent, "Save the dump as received, received 2026-12-15 22-31-05.syx");
  // Nothing to save: hidden, and its words are left as they were.
  offer(save, bytes, "empty.txt", 0);
  assert.deepEqual([save.hidden, save.download], [true, "received 2026-12-15 22-31-05.syx"]);
  assert.deepEqual(revoked, []);
  // An address made by a save before is given back.
  save.href = "blob:http://127.0.0.1/1";
  offer(save, bytes, "preset.txt", 12);
  assert.deepEqual(revoked, ["blob:http://127.0.0.1/1"]);
  assert.equal(save.href, "#");
});

test("a link's bytes are made when it is followed, each time anew, and the save is heard", async (t) => {
  const made = [];
  const revoked = [];
  t.mock.method(URL, "createObjectURL", (blob) => {
    made.push(blob);
    return `blob:test/${made.length}`;
  });
  t.mock.method(URL, "revokeObjectURL", (address) => revoked.push(address));
  const save = link();
  let saves = 0;
  let content = "NAME a\n";
  offer(save, () => new TextEncoder().encode(content), "preset.txt", 7);
  makeBytesOnSave(save, () => saves++);
  save.click();
  assert.deepEqual([save.href, saves, revoked], ["blob:test/1", 1, []]);
  content = "NAME b\n";
  save.click();
  assert.deepEqual([save.href, saves, revoked], ["blob:test/2", 2, ["blob:test/1"]]);
  assert.deepEqual(await Promise.all(made.map((blob) => blob.text())), ["NAME a\n", "NAME b\n"]);
  assert.equal(made[0].type, "application/octet-stream");
  // Without a listener of its own, a save is only a save.
  const plain = link();
  offer(plain, () => Uint8Array.of(0xf0, 0xf7), "preset.syx", 2);
  makeBytesOnSave(plain);
  plain.click();
  assert.deepEqual(Array.from(new Uint8Array(await made[2].arrayBuffer())), [0xf0, 0xf7]);
});
