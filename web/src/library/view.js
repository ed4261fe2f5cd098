// The Library section: the list of the dumps kept in the browser, searched,
// sorted and chosen; opening, comparing, sending, renaming and deleting
// entries; verifying one against what the device sends back; files in and
// out as ZIP; backing up a range of presets from the
// device; and what the browser says of its storage. The store is
// store.js, the backup loop backup.js: this module wires them to the
// page.
import { backUp } from "./backup.js";
import { decode } from "../common/codec.js";
import { showComparison } from "../comparison/compare_view.js";
import { generatedByIds } from "../common/ids.js";
import { groupFiles, PROFILE_KIND, profileJson, readProfile, uniqueNames } from "./files.js";
import { sortEntries } from "./store.js";
import { asksBeforeKeeping, FULL, kindOf, LibraryError, privateWindow, storageLine, troubleLine, troubleOf } from "./storage.js";
import { parseRange, parseRequest, presetName } from "./placeholders.js";
import { splitMessages } from "../transfer/receive.js";
import { sendPaced } from "../transfer/send.js";
import { holdInput, midiEvents, receiveUnderWay, receiveUntilSilent, showVerification } from "../transfer/verify.js";
import { joined, unzipFiles, zipJoiner } from "./zip_io.js";

// The height of a row of the list, as style.css sets it: rows are placed by
// it, and only those in view (and a few beside) are made.
const ROW_PX = 40;
const BESIDE = 8;

const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;
const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;

// `libraryScript` is what the page's head script gives: { opening, hear }
// (opening.js); `open(bytes, name, options)` opens bytes in the
// editor as the page does;
// `makeDump()` gives the editor's text as a dump ({ dump } or { reason });
// `documentName()` the name of the editor's document; `startPacker()` a
// converter of its own that packs files of a ZIP.
export function setUpLibrary({ $, libraryScript, converter, open, makeDump, documentName, startPacker }) {
  let library = null;
  let entries = [];
  // The word index's search form (word_index.js), as last read: read after
  // the list is shown. A search waits for one that holds every entry's text.
  let index = null;
  let shown = [];
  const chosen = new Set();
  let undo = [];
  // The entry opened in the editor, whose changes are saved as its versions.
  let opened = null;
  // The backup or send under way: its AbortController.
  let busy = null;
  let retry = [];

  const say = (text) => {
    if ($("library-status").textContent !== text) $("library-status").textContent = text;
  };

  // ---- The converter: a dump's text, and its message lines ----

  async function textOf(dump) {
    const result = await converter.run({ words: ["-t"], input: dump.slice(), view: "output" });
    return result.text ?? "";
  }
  const messageLines = (text) => text.split("\n").slice(2, -1);

  async function dumpOfText(bytes) {
    const ids = generatedByIds(decode(bytes.subarray(0, 200))) ?? { device: "127", model: "127" };
    const result = await converter.run({ words: ["-s", "-d", ids.device, "-m", ids.model], input: bytes.slice(),
      view: "none" });
    return result.status === 0 && result.output?.length ? result.output : null;
  }

  // ---- The list ----

  function showList() {
    const query = $("library-search").value;
    const searched = query.trim() !== "";
    // A search waits for the index (reload shows the list when it is in).
    if (searched && !(index && entries.every((entry) => index.has(entry.hash)))) return;
    shown = sortEntries(searched ? entries.filter(index.finder(query)) : entries, $("library-sort").value);
    for (const id of [...chosen]) if (!entries.some((entry) => entry.id === id)) chosen.delete(id);
    const counted = searched ? `${plural(shown.length, "entry").replace("entrys", "entries")} found of ${entries.length}`
      : plural(entries.length, "entry").replace("entrys", "entries");
    $("library-count").textContent = `${counted}; ${chosen.size} chosen.`;
    $("library-list").style.height = `${shown.length * ROW_PX}px`;
    drawRows();
    showActions();
  }

  // Makes the rows in view; the others are space.
  function drawRows() {
    const scroller = $("library-scroller");
    const list = $("library-list");
    const height = scroller.clientHeight || ROW_PX * 12;
    const first = Math.max(0, Math.floor(scroller.scrollTop / ROW_PX) - BESIDE);
    const last = Math.min(shown.length, Math.ceil((scroller.scrollTop + height) / ROW_PX) + BESIDE);
    const focused = document.activeElement?.closest?.("#library-list li")?.dataset.id;
    const rows = [];
    for (let k = first; k < last; k++) {
      const entry = shown[k];
      const row = document.createElement("li");
      row.dataset.id = entry.id;
      row.style.top = `${k * ROW_PX}px`;
      row.setAttribute("aria-setsize", shown.length);
      row.setAttribute("aria-posinset", k + 1);
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = `library-entry-${entry.id}`;
      box.checked = chosen.has(entry.id);
      const label = document.createElement("label");
      label.htmlFor = box.id;
      label.textContent = entry.name;
      const about = document.createElement("span");
      about.className = "hint";
      const tags = entry.tags.length ? `${entry.tags.join(", ")} · ` : "";
      const versions = entry.versions ? ` · ${plural(entry.versions + 1, "version")}` : "";
      about.textContent = ` ${tags}${new Date(entry.added).toLocaleString()} · ${entry.size} bytes${versions}`;
      row.append(box, label, about);
      rows.push(row);
    }
    list.replaceChildren(...rows);
    if (focused) list.querySelector(`li[data-id="${focused}"] input`)?.focus();
  }

  function chosenEntries() {
    return entries.filter((entry) => chosen.has(entry.id));
  }

  function showActions() {
    const count = chosen.size;
    const ready = library !== null;
    const idle = ready && busy === null;
    $("library-open").disabled = !idle || count !== 1;
    $("library-compare").disabled = !idle || count < 1 || count > 2;
    $("library-compare").textContent = count === 2 ? "Compare the two chosen" : "Compare with the text";
    $("library-send").disabled = !idle || count !== 1;
    // One receive at a time: the MIDI section's Receive takes the input too.
    $("library-verify").disabled = !idle || count !== 1 || $("midi-input").disabled || receiveUnderWay();
    $("library-delete").disabled = !idle || count === 0;
    $("library-export-chosen").disabled = !idle || count === 0;
    $("library-export-all").disabled = !idle || entries.length === 0;
    $("library-stop").disabled = busy === null;
    $("library-add").disabled = !idle;
    $("backup-start").disabled = !idle;
    $("backup-retry").disabled = !idle;
    for (const id of ["library-import", "library-import-folder"]) $(id).disabled = !idle;
    for (const id of ["library-name", "library-tags", "library-rename"]) $(id).disabled = !idle || count !== 1;
    const focused = document.activeElement;
    if (focused?.disabled && focused.closest("#library")) (busy ? $("library-stop") : $("library-search")).focus();
  }

  async function reload() {
    if (!library) return;
    const list = await library.list();
    entries = list;
    showList();
    refreshStorage();
    // The list is drawn before the index is read (after a change of this
    // page's own, it is there at once).
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const read = await library.wordIndex();
    // A newer reload shows the newer list, with the index it reads.
    if (list !== entries) return;
    index = read;
    if ($("library-search").value.trim()) showList();
  }

  // New results are shown from their start.
  const showAnew = () => {
    $("library-scroller").scrollTop = 0;
    showList();
  };
  $("library-search").addEventListener("input", showAnew);
  $("library-sort").addEventListener("change", showAnew);
  $("library-scroller").addEventListener("scroll", drawRows, { passive: true });
  $("library-list").addEventListener("change", (event) => {
    const id = Number(event.target.closest("li")?.dataset.id);
    if (!id) return;
    if (event.target.checked) chosen.add(id); else chosen.delete(id);
    if (chosen.size === 1) {
      const [entry] = chosenEntries();
      $("library-name").value = entry.name;
      $("library-tags").value = entry.tags.join(", ");
    }
    $("library-count").textContent = $("library-count").textContent.replace(/\d+ chosen\.$/, `${chosen.size} chosen.`);
    showActions();
  });

  // ---- Adding, opening, versions ----

  // Adds `dump` under `name`; says whether it was new. Returns the entry.
  async function add(dump, name, source) {
    const text = await textOf(dump);
    const { entry, duplicate } = await library.add(dump, { name, text, source });
    return { entry, duplicate };
  }

  $("library-add").addEventListener("click", guarded(async () => {
    const made = await makeDump();
    if (!made.dump) {
      say("Nothing added: the text in the editor gives no dump (see the messages).");
      return;
    }
    const { entry, duplicate } = await add(made.dump, documentName(), "the editor");
    await reload();
    say(duplicate ? `Already in the library as "${entry.name}": the same bytes are kept once.`
      : `Added "${entry.name}" to the library.`);
  }));

  $("library-open").addEventListener("click", guarded(async () => {
    const [entry] = chosenEntries();
    const got = await library.get(entry.id);
    if (!got) return;
    const result = await open(got.bytes.slice(), `${entry.name}.syx`, { where: "file", dump: true });
    if (!result) return;
    opened = { id: entry.id, name: entry.name };
    $("library-save-version").hidden = false;
    $("library-save-version").textContent = `Save the text as a new version of "${entry.name}"`;
    say(`"${entry.name}" is open in the editor.`);
  }));

  // Whatever the editor opens next (chosen, dropped, received or another
  // entry) is no version of the entry.
  $("text").addEventListener("opened", () => {
    opened = null;
    $("library-save-version").hidden = true;
  });

  $("library-save-version").addEventListener("click", guarded(async () => {
    if (!opened) return;
    const made = await makeDump();
    if (!made.dump) {
      say("Nothing saved: the text in the editor gives no dump (see the messages).");
      return;
    }
    const before = (await library.get(opened.id))?.entry;
    if (!before) {
      say(`"${opened.name}" is no longer in the library: use Add to library.`);
      return;
    }
    const entry = await library.saveVersion(opened.id, made.dump, await textOf(made.dump));
    await reload();
    say(entry.versions === before.versions ? `"${entry.name}" holds these bytes already: nothing new to save.`
      : `Saved as version ${entry.versions + 1} of "${entry.name}"; the earlier ${plural(entry.versions, "version")} kept.`);
  }));

  // ---- Rename, tags, delete with undo ----

  $("library-rename").addEventListener("click", guarded(async () => {
    const [entry] = chosenEntries();
    const name = $("library-name").value.trim();
    if (!name) {
      say("The name was not changed: a name cannot be empty.");
      return;
    }
    const tags = $("library-tags").value.split(",").map((t) => t.trim()).filter(Boolean);
    await library.update(entry.id, { name, tags });
    await reload();
    say(`Saved the name "${name}"${tags.length ? ` and the tags ${tags.join(", ")}` : ""}.`);
  }));

  $("library-delete").addEventListener("click", guarded(async () => {
    const gone = chosenEntries();
    undo = [];
    for (const entry of gone) {
      const taken = await library.remove(entry.id);
      if (taken) undo.push(taken);
    }
    chosen.clear();
    await reload();
    $("library-undo").hidden = undo.length === 0;
    say(gone.length === 1 ? `Deleted "${gone[0].name}". Undo brings it back.`
      : `Deleted ${gone.length} entries. Undo brings them back.`);
  }));

  $("library-undo").addEventListener("click", guarded(async () => {
    for (const taken of undo) await library.restore(taken);
    const count = undo.length;
    undo = [];
    $("library-undo").hidden = true;
    await reload();
    $("library-search").focus();
    say(count === 1 ? "The entry is back." : `The ${count} entries are back.`);
  }));

  // ---- Compare ----

  $("library-compare").addEventListener("click", guarded(async () => {
    const picked = chosenEntries();
    const a = await library.get(picked[0].id);
    let aLines = messageLines(a.text);
    let bLines;
    let bName;
    if (picked.length === 2) {
      const b = await library.get(picked[1].id);
      bLines = messageLines(b.text);
      bName = `"${b.entry.name}"`;
    } else {
      const made = await makeDump();
      if (!made.dump) {
        say("Nothing compared: the text in the editor gives no dump (see the messages).");
        return;
      }
      bLines = messageLines(await textOf(made.dump));
      bName = "the text";
    }
    if (aLines.length === 0) aLines = [];
    const summary = showComparison($("library-comparison"), aLines, bLines, `"${a.entry.name}"`, bName);
    say(summary);
  }));

  // ---- MIDI: the ports and settings of the MIDI section ----

  const whole = (id, min, max) => {
    const typed = $(id).value.trim();
    return /^\d+$/.test(typed) && Number(typed) >= min && Number(typed) <= max ? Number(typed) : null;
  };

  async function ports() {
    if (($("midi-output").disabled && $("midi-input").disabled) || !navigator.requestMIDIAccess) return null;
    const access = await navigator.requestMIDIAccess({ sysex: true });
    return { input: access.inputs.get($("midi-input").value), output: access.outputs.get($("midi-output").value) };
  }

  function startBusy() {
    busy = new AbortController();
    showActions();
    return busy.signal;
  }

  function endBusy() {
    busy = null;
    $("library-progress").hidden = true;
    $("library-progress-text").textContent = "";
    showActions();
  }

  // A task of the library (send, verify, backup, export, import) that fails
  // is said, and never leaves the library busy with every action disabled.
  function guarded(task) {
    return async (...args) => {
      const before = busy;
      try {
        return await task(...args);
      } catch (error) {
        if (busy !== null && busy !== before) endBusy();
        say(troubleOf(error));
        return undefined;
      }
    };
  }

  function showProgress(done, total, text) {
    $("library-progress").hidden = false;
    $("library-progress").max = total;
    $("library-progress").value = done;
    $("library-progress-text").textContent = text;
  }

  $("library-stop").addEventListener("click", () => busy?.abort());

  const clock = { now: () => performance.now(), sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };

  $("library-send").addEventListener("click", guarded(async () => {
    const [entry] = chosenEntries();
    const pause = whole("pause", 0, 10000);
    const slow = $("slow").checked ? { pause: whole("slow-pause", 0, 60000), bytes: whole("slow-bytes", 1, 1000000) } : null;
    if (pause === null || (slow && (slow.pause === null || slow.bytes === null))) {
      say("Nothing sent: a pause or byte count in the MIDI section is no number that works.");
      return;
    }
    const port = (await ports())?.output;
    if (!port) {
      say("Nothing sent: choose a port to send to in the MIDI section (Use MIDI devices).");
      return;
    }
    const { bytes } = await library.get(entry.id);
    const messages = splitMessages(bytes);
    const signal = startBusy();
    const sent = await sendPaced(messages, port, { pause, slow }, clock, () => signal.aborted, (count, msLeft) =>
      showProgress(count, messages.length, `${count} of ${messages.length} sent, about ${(msLeft / 1000).toFixed(1)} s left`));
    endBusy();
    say(sent === messages.length ? `Sent "${entry.name}": ${messages.length} of ${messages.length} messages.`
      : `Sending "${entry.name}" stopped after ${sent} of ${messages.length} messages.`);
  }));

  // ---- Verify: the dump the device sends back, compared with the entry ----

  // The request of the MIDI section for `entry`: its bytes, null for none,
  // or { refused } saying why none can be sent. A request that holds {n}
  // asks for the preset the entry was backed up from.
  function verifyRequest(entry) {
    const typed = $("request").value.trim();
    if (!typed) return null;
    const request = parseRequest(typed);
    if (request.error) return { refused: `the request of the MIDI section must be ${request.error}` };
    if (!request.numbered) return request.bytes(0);
    const preset = /^preset (\d+) of the device$/.exec(entry.source ?? "");
    if (!preset || Number(preset[1]) > request.max) {
      return { refused: `the request holds {n} or {nn}, and "${entry.name}" was not backed up by such a number: ` +
        "type the request for its preset, or empty it and start the dump on the device" };
    }
    return request.bytes(Number(preset[1]));
  }

  $("library-verify").addEventListener("click", guarded(async () => {
    const [entry] = chosenEntries();
    const silence = whole("silence", 100, 60000);
    const request = verifyRequest(entry);
    if (silence === null || request?.refused) {
      say(`Nothing received: ${request?.refused ?? "the silence of the MIDI section is no number that works"}.`);
      return;
    }
    const got = await library.get(entry.id);
    const found = await ports();
    if (!got || !found?.input || receiveUnderWay()) {
      say(!got ? `"${entry.name}" is no longer in the library.` : "Nothing received: choose the port to receive from " +
        "in the MIDI section (Use MIDI devices), and let a receive under way there end first.");
      return;
    }
    const signal = startBusy();
    const transfer = receiveUntilSilent(found.input, silence, {
      onMessage: (stream) => { $("library-progress-text").textContent = `${stream.messages} messages so far`; },
      onUnfinished: () => say(`A message is unfinished after ${silence} ms of silence: waiting for its end. ` +
        "Stop ends the receive and keeps what came."),
    });
    signal.addEventListener("abort", () => transfer.end("Stopped."));
    // An input unplugged ends the receive, as it does in the MIDI section.
    const unplugged = () => {
      if (found.input.state === "disconnected") transfer.end(`${found.input.name || found.input.id} was unplugged.`);
    };
    midiEvents.addEventListener("ports", unplugged);
    if (request && !found.output) transfer.end("The request was not sent: choose a port to send to.");
    else {
      if (request) found.output.send(request);
      say(request ? "Request sent; waiting for the dump." : "Waiting for the dump: start it on the device.");
    }
    const { stream, reason } = await transfer.done;
    midiEvents.removeEventListener("ports", unplugged);
    endBusy();
    if (stream.bytes.length === 0) {
      say(`Nothing received.${reason ? ` ${reason}` : ""}`);
      return;
    }
    const summary = await showVerification($("library-comparison"), converter, Uint8Array.from(stream.bytes),
      { dump: got.bytes }, `"${entry.name}"`);
    const unfinished = stream.inMessage ? " The last message is unfinished: the dump was cut off." : "";
    say(`${summary}${unfinished}${reason ? ` ${reason}` : ""}`);
  }));
  midiEvents.addEventListener("receive", showActions);
  midiEvents.addEventListener("ports", showActions);

  // ---- Back up presets ----

  function backupSettings() {
    return {
      request: $("request").value.trim(), from: whole("backup-from", 0, 16383), to: whole("backup-to", 0, 16383),
      timeout: whole("backup-timeout", 1, 600000), silence: whole("silence", 100, 60000), pause: whole("pause", 0, 10000),
      namePattern: $("backup-name").value, nameExpression: $("backup-expression").value,
    };
  }

  const backUpPresets = guarded(async (numbersWanted) => {
    const tell = (text) => { $("backup-status").textContent = text; };
    const settings = backupSettings();
    const request = parseRequest(settings.request);
    if (request.error || !request.numbered) {
      tell(`Nothing backed up: the request of the MIDI section must be ${request.error ?? "one that holds {n} or {nn}"}.`);
      return;
    }
    const range = numbersWanted ? { numbers: numbersWanted }
      : parseRange($("backup-from").value, $("backup-to").value, request.max);
    if (range.error) {
      tell(`Nothing backed up: ${range.error}.`);
      return;
    }
    if (settings.timeout === null || settings.silence === null || settings.pause === null) {
      tell("Nothing backed up: the time-out, the silence or the pause is no number that works.");
      return;
    }
    const found = await ports();
    if (!found?.input || !found?.output) {
      tell("Nothing backed up: choose the ports to receive from and send to in the MIDI section (Use MIDI devices).");
      return;
    }
    // The input is the backup's until it ends: the MIDI section's Receive waits.
    const release = holdInput();
    if (!release) {
      tell("Nothing backed up: a Receive is under way in the MIDI section.");
      return;
    }
    const { input, output } = found;
    const signal = startBusy();
    const already = [];
    const failed = [];
    // Answered but not kept, as the browser refused to keep more.
    const refused = [];
    const total = range.numbers.length;
    tell(`Backing up ${plural(total, "preset")} ...`);
    const result = await backUp({
      numbers: range.numbers, request: request.bytes, port: output, clock, signal,
      input: { listen(take) {
        input.onmidimessage = (event) => take(event.data);
        return () => { input.onmidimessage = null; };
      } },
      settings: { timeout: settings.timeout, silence: settings.silence, pause: settings.pause },
      onDump: async (n, dump) => {
        try {
          const text = await textOf(dump);
          const name = presetName(settings.namePattern, n, text, settings.nameExpression);
          const { duplicate, entry } = await library.add(dump, { name, text, source: `preset ${n} of the device` });
          if (duplicate) already.push(`${n} (as "${entry.name}")`);
        } catch (error) {
          if (kindOf(error) === FULL) refused.push(n);
          else failed.push(`${n} (${error.message})`);
        }
      },
      onProgress: (done, all, msLeft) => showProgress(done, all,
        `${done} of ${all} presets, about ${Math.ceil(msLeft / 1000)} s left`),
    }).finally(release);
    endBusy();
    await reload();
    retry = result.missing;
    $("backup-retry").hidden = retry.length === 0;
    const kept = result.answered.length - refused.length - failed.length;
    const parts = [`${result.stopped ? "Stopped: backed up" : "Backed up"} ${kept} of ${plural(total, "preset")}.`];
    if (result.missing.length) parts.push(`No answer from ${result.missing.join(", ")}: Retry asks them again.`);
    const asked = result.answered.length + result.missing.length;
    if (result.stopped && asked < total) parts.push(`${total - asked} not asked.`);
    if (result.late.length) parts.push(`Bytes came after the answer or its time-out for ${result.late.join(", ")} and were left out.`);
    if (result.twice.length) parts.push(`Answered twice, kept once: ${result.twice.join(", ")}.`);
    if (already.length) parts.push(`Already in the library, kept once: ${already.join(", ")}.`);
    if (failed.length) parts.push(`Not added: ${failed.join(", ")}.`);
    if (refused.length) {
      parts.push(`${plural(refused.length, "preset")} answered but not kept (${refused.join(", ")}): ` +
        `${new LibraryError(FULL).message}.`);
    }
    tell(parts.join(" "));
  });

  $("backup-start").addEventListener("click", () => backUpPresets(null));
  $("backup-retry").addEventListener("click", () => backUpPresets(retry));

  // ---- Device profiles ----

  $("profile-export").addEventListener("click", (event) => {
    const link = event.currentTarget;
    const settings = backupSettings();
    const name = $("profile-name").value.trim() || "device";
    const json = profileJson({ ...settings, name, from: settings.from ?? undefined, to: settings.to ?? undefined,
      timeout: settings.timeout ?? undefined, silence: settings.silence ?? undefined, pause: settings.pause ?? undefined });
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([json], { type: "application/json" }));
    link.download = `${uniqueNames([name])[0]}.dumpline-profile.json`;
  });

  $("profile-import").addEventListener("change", async () => {
    const file = $("profile-import").files[0];
    $("profile-import").value = "";
    if (!file) return;
    const { profile, error } = readProfile(await file.text());
    if (error) {
      $("backup-status").textContent = `The profile was not taken: ${error} (a ${PROFILE_KIND} is expected).`;
      return;
    }
    const fields = { name: "profile-name", request: "request", from: "backup-from", to: "backup-to",
      timeout: "backup-timeout", silence: "silence", pause: "pause", namePattern: "backup-name",
      nameExpression: "backup-expression" };
    for (const [field, id] of Object.entries(fields)) if (field in profile) $(id).value = String(profile[field]);
    $("backup-status").textContent = `Profile "${profile.name ?? file.name}" taken: request, range, time-out, pacing and names.`;
  });

  // ---- Files out: ZIP ----

  // The entries are read and packed into files of the ZIP off the page's
  // thread, by workers of their own, as many as the machine has cores (two
  // to four), fifty entries to a request, while the converter stays free;
  // the page puts the ZIP together from what comes back, in the list's order.
  // The workers are started by the first Export and kept.
  const packers = [];
  const exportEntries = guarded(async (list, what) => {
    const signal = startBusy();
    const cores = Math.min(4, Math.max(2, navigator.hardwareConcurrency || 2));
    while (packers.length < cores) packers.push(startPacker());
    const BATCH = 50;
    const names = uniqueNames(list.map((entry) => entry.name));
    const joiner = zipJoiner();
    const parts = [];
    const asked = [];
    let failure = null;
    const take = async (k) => {
      const reply = await asked[k];
      if (reply.status !== 0) failure ??= reply.messages?.[0]?.text ?? "the worker did not pack it";
      if (failure) return;
      parts.push(...joiner.add(reply.files));
      const done = Math.min(list.length, (k + 1) * BATCH);
      showProgress(done, list.length, `${done} of ${list.length} packed`);
    };
    for (let from = 0, k = 0; from < list.length && !signal.aborted && !failure; from += BATCH, k++) {
      // Each worker has one request at a time.
      if (k >= packers.length) await take(k - packers.length);
      const entries = list.slice(from, from + BATCH).map((entry, i) => ({ id: entry.id, name: names[from + i],
        mtime: entry.changed }));
      asked[k] = packers[k % packers.length].run({ pack: true, entries });
    }
    for (let k = Math.max(0, asked.length - packers.length); k < asked.length; k++) await take(k);
    endBusy();
    if (signal.aborted || failure) {
      say(failure ? `Nothing exported: ${failure}` : "Export stopped: nothing saved.");
      return;
    }
    // One piece makes a Blob far sooner than thousands of small ones.
    parts.push(...joiner.end());
    const zip = new Blob([joined(parts)], { type: "application/zip" });
    const link = $("library-export-link");
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(zip);
    const stamp = new Date().toISOString().slice(0, 10);
    link.download = `dumpline library ${stamp}.zip`;
    link.textContent = `Save ${link.download} (${plural(list.length, "dump")}, ${megabytes(zip.size)})`;
    link.hidden = false;
    link.focus();
    say(`The ZIP of ${what} is ready: ${plural(list.length, "dump")} with their texts.`);
  });

  $("library-export-all").addEventListener("click", () => exportEntries(entries, "the library"));
  $("library-export-chosen").addEventListener("click", () => exportEntries(chosenEntries(), "the chosen entries"));

  // ---- Files in: a ZIP, files, a folder ----

  // A refusal to keep more, which ends an import and is said with its numbers; any other error is thrown on.
  const refusedOr = (error) => {
    if (kindOf(error) === FULL) return error;
    throw error;
  };

  const importFiles = guarded(async (files) => {
    if (!library) return;
    // One task at a time: a drop or a choice of files during another waits for it.
    if (busy !== null) {
      say("Nothing was imported: the library is busy; let the task under way end, or Stop it, first.");
      return;
    }
    const signal = startBusy();
    const all = [];
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const name = file.webkitRelativePath || file.path || file.name;
      if (/\.zip$/i.test(name)) {
        try {
          all.push(...await unzipFiles(bytes));
        } catch (error) {
          all.push({ name: `${name}/`, bytes: null, broken: error.message });
        }
      } else {
        all.push({ name, bytes });
      }
    }
    const { entries: groups, skipped } = groupFiles(all.filter((file) => file.bytes));
    let added = 0;
    const duplicates = [];
    const failed = [];
    // The worker converts the next few while the page adds those done, 20
    // in one transaction: neither waits for the other one file at a time.
    const AHEAD = 40;
    const BATCH = 20;
    const prepared = [];
    const prepare = async (group) => {
      const dump = group.dump ?? await dumpOfText(group.text);
      return dump ? { dump, text: await textOf(dump) } : null;
    };
    let batch = [];
    // The refusal that ended the import, where the browser refused to keep more.
    let refusal = null;
    const addBatch = async () => {
      const results = await library.addMany(batch);
      batch = [];
      for (const { duplicate, entry } of results) {
        if (duplicate) duplicates.push(entry.name);
        else added++;
      }
    };
    for (const [k, group] of groups.entries()) {
      if (signal.aborted) break;
      for (let next = prepared.length; next < Math.min(groups.length, k + AHEAD); next++) {
        prepared.push(prepare(groups[next]));
      }
      const ready = await prepared[k];
      prepared[k] = null;
      if (!ready) {
        failed.push(group.name);
        continue;
      }
      batch.push({ bytes: ready.dump, name: group.name, text: ready.text, source: "imported" });
      if (batch.length === BATCH) refusal = await addBatch().then(() => null, refusedOr);
      if (refusal) break;
      if (k % 20 === 19) showProgress(k + 1, groups.length, `${k + 1} of ${groups.length} imported`);
    }
    if (batch.length && !refusal) refusal = await addBatch().then(() => null, refusedOr);
    endBusy();
    await reload();
    const parts = [`Imported ${plural(added, "dump")}${signal.aborted ? " before Stop" : ""}.`];
    if (refusal) {
      parts.push(`${groups.length - added - duplicates.length - failed.length} not kept: ${refusal.message}. ` +
        "Delete entries or free space on the disk, then import again: what is kept already is kept once.");
    }
    if (duplicates.length) parts.push(`Already in the library, kept once: ${duplicates.length > 5
      ? `${duplicates.slice(0, 5).join(", ")} and ${duplicates.length - 5} more` : duplicates.join(", ")}.`);
    if (failed.length) parts.push(`No dump could be made of ${failed.join(", ")}.`);
    const broken = all.filter((file) => file.broken).map((file) => `${file.name.slice(0, -1)} (${file.broken})`);
    if (broken.length) parts.push(`Not read: ${broken.join(", ")}.`);
    if (skipped.length) parts.push(`Left out (no .syx or .txt): ${skipped.slice(0, 5).join(", ")}${skipped.length > 5 ? " ..." : ""}.`);
    say(parts.join(" "));
  });

  for (const id of ["library-import", "library-import-folder"]) {
    $(id).addEventListener("change", async () => {
      const files = [...$(id).files];
      $(id).value = "";
      await importFiles(files);
    });
  }

  // A drop on the section imports: files, and folders with all they hold.
  async function filesOfEntry(entry, into) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      into.push({ name: entry.fullPath.replace(/^\//, ""), arrayBuffer: () => file.arrayBuffer() });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await filesOfEntry(child, into);
      }
    }
  }
  $("library").addEventListener("drop", async (event) => {
    event.preventDefault();
    const items = [...(event.dataTransfer?.items ?? [])].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
    const files = [];
    if (items.length) for (const entry of items) await filesOfEntry(entry, files);
    else files.push(...(event.dataTransfer?.files ?? []));
    if (files.length === 0) {
      say("Nothing was imported: what was dropped holds no file.");
      return;
    }
    await importFiles(files);
  });

  // ---- Storage ----

  // How the browser answered the request to keep the library: { answer, answeredMs }.
  let keeping = { answer: null, answeredMs: 0 };

  async function showStorage() {
    const storage = navigator.storage;
    if (!storage?.estimate) return;
    const { usage = 0, quota = 0 } = await storage.estimate();
    const persisted = storage.persisted ? await storage.persisted() : false;
    const inPrivate = privateWindow({ ...keeping, asksUser: asksBeforeKeeping(window) });
    $("library-storage").textContent = storageLine({ usage, quota, persisted, inPrivate });
  }

  // The line is read anew after changes, at most twice a second.
  let storageDue = null;
  function refreshStorage() {
    storageDue ??= setTimeout(() => {
      storageDue = null;
      showStorage().catch(() => {});
    }, 500);
  }

  // Asks the browser to keep the library. Firefox asks the user first, and
  // answers only then: the line is shown meanwhile, and again with the answer.
  async function askToKeep() {
    const storage = navigator.storage;
    if (!storage?.persist || await storage.persisted()) return;
    const asked = performance.now();
    const answer = await storage.persist();
    keeping = { answer, answeredMs: performance.now() - asked };
    await showStorage();
  }

  const alert = (text) => {
    $("library-refused").hidden = text === null;
    $("library-refused").textContent = text ?? "";
  };

  const opening = libraryScript?.opening ?? Promise.reject(new Error("the page's library script did not run"));
  // A reload that fails (the library closed under the page) is said by the watch below.
  libraryScript?.hear(() => reload().catch(() => {}));
  // Another tab that holds the library open at an older form, or a newer
  // page that took it over (or the browser that closed it), is said.
  libraryScript?.watch?.((trouble) => alert(troubleLine(trouble)));
  opening.then(async (opened_) => {
    library = opened_;
    if (!$("library-refused").hidden) alert(null);
    await reload();
    await showStorage();
    askToKeep().catch(() => {});
  }, (error) => {
    alert(troubleLine(error));
    showActions();
  });
  showActions();
  // Scripts and tests reach the library's store through its section, and
  // show what they changed in it.
  $("library").library = () => library;
  $("library").reload = reload;
}
