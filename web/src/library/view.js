// The Library section: the list of the dumps kept in the browser, searched,
// sorted and chosen; opening, comparing, sending, renaming and deleting
// entries; verifying one against what the device sends back; files in and
// out as ZIP; backing up a range of presets from the
// device; and what the browser says of its storage. The section is one value
// (state.js), changed by its transitions and drawn from it; the list is
// list_view.js's, the store store.js's, the backup loop backup.js's: this
// module wires them to the page.
import { createClock } from "../common/clock.js";
import { yieldToPage } from "../common/pace.js";
import { counted } from "../common/wording.js";
import { showComparison } from "../comparison/compare_view.js";
import { createActions } from "./actions.js";
import { exportLibrary } from "./export.js";
import { setUpFolder } from "./folder_view.js";
import { uniqueNames } from "./files.js";
import { importFiles as importInto, importSummary } from "./import.js";
import { createListView } from "./list_view.js";
import { parseRequest } from "./placeholders.js";
import { profileJson, profileOfFields, profileStatus, readProfile, readSettings } from "./profile.js";
import { asksBeforeKeeping, privateWindow, storageLine, troubleLine, troubleOf } from "./storage.js";
import {
  actedOn, actions, countLine, editorReplaced, entryOpened, initialLibrary, moved, said, searched, sorted, taskEnded,
  taskProgressed, taskStarted, toggled,
} from "./state.js";
import { splitMessages } from "../transfer/receive.js";
import { sendPaced } from "../transfer/send.js";
import { holdInput, midiEvents, receiveUnderWay, receiveUntilSilent, showVerification } from "../transfer/verify.js";
import { startZipWorker } from "./zip_workers.js";

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;

// The next frame, or, in a tab in the background (which draws no frames and
// holds its timers back), the page let go once: what waits for it must not
// wait until the tab is shown.
const nextFrame = () => (document.hidden ? yieldToPage() : new Promise((resolve) => {
  const timer = setTimeout(resolve, 100);
  requestAnimationFrame(() => setTimeout(() => {
    clearTimeout(timer);
    resolve();
  }));
}));

// `libraryScript` is what the page's head script gives: { opening, hear }
// (opening.js); `open(bytes, name, options)` opens bytes in the
// editor as the page does;
// `makeDump()` gives the editor's text as a dump ({ dump } or { reason });
// `documentName()` the name of the editor's document; `onVersionSaved(version)`
// hears that the editor's text of that version was kept as a version of the
// entry it opened.
export function setUpLibrary({ $, libraryScript, converter, open, makeDump, documentName,
  onVersionSaved = () => {} }) {
  let library = null;
  let state = initialLibrary();
  // The task under way's stop (an AbortController), beside state.task.
  let stopper = null;
  let retry = [];

  const list = createListView({ scroller: $("library-scroller"), list: $("library-list"),
    details: $("library-details"), empty: $("library-empty") }, {
    onToggle: (id) => update(toggled, id),
    onMove: (key, page) => update(moved, key, page),
  });

  // Applies `transition` to the section and draws what changed.
  function update(transition, ...args) {
    const before = state;
    state = transition(state, ...args);
    if (state !== before) draw(state, before);
  }

  const say = (text) => update(said, text);

  function draw(now, before) {
    const listChanged = now.shown !== before.shown || now.chosen !== before.chosen || now.active !== before.active ||
      now.entries !== before.entries || now.listed !== before.listed;
    if (listChanged) list.draw(now, before, { follow: now.active !== before.active && now.shown === before.shown });
    if (now.entries !== before.entries && before.entries) refreshStorage();
    const count = countLine(now);
    if ($("library-count").textContent !== count) $("library-count").textContent = count;
    if (now.told !== before.told) $("library-status").textContent = now.notice;
    $("library-undo").hidden = now.undo.length === 0;
    if (now.opened !== before.opened) {
      $("library-save-version").hidden = !now.opened;
      if (now.opened) $("library-save-version").textContent = `Save the text as a new version of "${now.opened.name}"`;
    }
    // One entry to act on: its name and tags in the fields, to change them.
    const [one, other] = actedOn(now);
    const [was, wasOther] = before.shown ? actedOn(before) : [];
    if (one && !other && (one !== was || wasOther)) {
      $("library-name").value = one.name;
      $("library-tags").value = one.tags.join(", ");
    }
    if (now.task !== before.task) {
      $("library-progress").hidden = !now.task?.total;
      if (now.task?.total) {
        $("library-progress").max = now.task.total;
        $("library-progress").value = now.task.done;
      }
      $("library-progress-text").textContent = now.task?.text ?? "";
    }
    showActions();
  }

  // ---- The converter: a dump's text, and its message lines ----

  async function textOf(dump) {
    const result = await converter.run({ words: ["-t"], input: dump.slice(), view: "output" });
    return result.text ?? "";
  }
  const messageLines = (text) => text.split("\n").slice(2, -1);

  // ---- The list ----

  // The entries that a button acts on: those chosen that the list shows.
  const chosenEntries = () => actedOn(state);

  function showActions() {
    const can = actions(state, { ready: library !== null,
      midiFree: !$("midi-input").disabled && !receiveUnderWay() });
    const count = actedOn(state).length;
    $("library-open").disabled = !can.open;
    $("library-compare").disabled = !can.compare;
    $("library-compare").textContent = count === 2 ? "Compare the two chosen" : "Compare with the text";
    $("library-send").disabled = !can.send;
    // One receive at a time: the MIDI section's Receive takes the input too.
    $("library-verify").disabled = !can.verify;
    $("library-delete").disabled = !can.delete;
    $("library-export-chosen").disabled = !can.exportChosen;
    $("library-export-all").disabled = !can.exportAll;
    $("library-stop").disabled = !can.stop;
    $("library-add").disabled = !can.add;
    $("backup-start").disabled = !can.backup;
    $("backup-retry").disabled = !can.backup;
    for (const id of ["library-import", "library-import-folder"]) $(id).disabled = !can.import;
    for (const id of ["library-name", "library-tags", "library-rename"]) $(id).disabled = !can.rename;
    const focused = document.activeElement;
    if (focused?.disabled && focused.closest("#library")) (state.task ? $("library-stop") : $("library-search")).focus();
  }

  // The library's own changes (actions.js), made once it has opened.
  let act = null;
  const reload = () => act?.reload();

  $("library-search").addEventListener("input", () => update(searched, $("library-search").value));
  $("library-sort").addEventListener("change", () => update(sorted, $("library-sort").value));

  // ---- Adding, opening, versions ----

  $("library-add").addEventListener("click", guarded(async () => {
    const made = await makeDump();
    if (!made.dump) {
      say("Nothing added: the text in the editor gives no dump (see the messages).");
      return;
    }
    await act.add(made.dump, documentName(), "the editor");
  }));

  $("library-open").addEventListener("click", guarded(async () => {
    const [entry] = chosenEntries();
    const got = await library.get(entry.id);
    if (!got) return;
    const result = await open(got.bytes.slice(), `${entry.name}.syx`, { where: "file", dump: true });
    if (!result) return;
    update(entryOpened, entry);
    say(`"${entry.name}" is open in the editor.`);
  }));

  // Whatever the editor opens next (chosen, dropped, received or another
  // entry) is no version of the entry.
  $("text").addEventListener("opened", () => update(editorReplaced));

  $("library-save-version").addEventListener("click", guarded(async () => {
    if (!state.opened) return;
    const made = await makeDump();
    if (!made.dump) {
      say("Nothing saved: the text in the editor gives no dump (see the messages).");
      return;
    }
    // Kept in the library, the text is saved: leaving the page loses nothing
    // (unless it was edited since).
    if (await act.saveVersion(made.dump)) onVersionSaved(made.version);
  }));

  // ---- Rename, tags, delete with undo ----

  $("library-rename").addEventListener("click", guarded(() => act.rename($("library-name").value,
    $("library-tags").value)));
  $("library-delete").addEventListener("click", guarded(() => act.remove()));
  $("library-undo").addEventListener("click", guarded(async () => {
    await act.undo();
    $("library-search").focus();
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

  function startBusy(kind = "task") {
    stopper = new AbortController();
    update(taskStarted, kind);
    return stopper.signal;
  }

  function endBusy() {
    stopper = null;
    update(taskEnded);
  }

  // An action or task of the library that fails is said (a refusal to keep
  // more, another tab's newer page, as such), and never leaves the library
  // busy with every action disabled.
  function guarded(task) {
    return async (...args) => {
      const before = state.task;
      try {
        return await task(...args);
      } catch (error) {
        if (state.task !== null && state.task !== before) endBusy();
        say(troubleOf(error));
        return undefined;
      }
    };
  }

  const showProgress = (done, total, text) => update(taskProgressed, done, total, text);

  $("library-stop").addEventListener("click", () => stopper?.abort());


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
    const signal = startBusy("send");
    // Paced by a clock of its own, which a tab in the background does not slow.
    const clock = createClock(document);
    const sent = await sendPaced(messages, port, { pause, slow }, clock, () => signal.aborted, (count, msLeft) =>
      showProgress(count, messages.length, `${count} of ${counted(messages.length, "message")} sent, about ${(msLeft / 1000).toFixed(1)} s left`))
      .finally(() => clock.close());
    endBusy();
    say(sent === messages.length ? `Sent "${entry.name}": ${messages.length} of ${counted(messages.length, "message")}.`
      : `Sending "${entry.name}" stopped after ${sent} of ${counted(messages.length, "message")}.`);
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
    const signal = startBusy("verify");
    const transfer = receiveUntilSilent(found.input, silence, {
      onMessage: (stream) => showProgress(0, 0, `${counted(stream.messages, "message")} so far`),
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

  // The backup's fields as typed (profile.js reads them).
  const backupFields = () => ({
    request: $("request").value, from: $("backup-from").value, to: $("backup-to").value,
    timeout: $("backup-timeout").value, silence: $("silence").value, pause: $("pause").value,
    namePattern: $("backup-name").value, nameExpression: $("backup-expression").value,
    otherDevice: $("backup-other-device").value,
  });

  const backUpPresets = guarded(async (numbersWanted) => {
    const tell = (text) => { $("backup-status").textContent = text; };
    const read = readSettings(backupFields(), numbersWanted);
    if (read.error) {
      tell(`Nothing backed up: ${read.error}.`);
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
    const signal = startBusy("backup");
    tell(`Backing up ${counted(read.numbers.length, "preset")} ...`);
    const clock = createClock(document);
    const { summary, retry: again } = await act.backUp({
      read, port: output, clock, signal,
      input: { listen(take) {
        input.onmidimessage = (event) => take(event.data);
        return () => { input.onmidimessage = null; };
      } },
      onProgress: (done, all, msLeft) => showProgress(done, all,
        `${done} of ${counted(all, "preset")}, about ${Math.ceil(msLeft / 1000)} s left`),
    }).finally(() => {
      release();
      clock.close();
      endBusy();
    });
    retry = again;
    $("backup-retry").hidden = retry.length === 0;
    tell(summary);
  });

  $("backup-start").addEventListener("click", () => backUpPresets(null));
  $("backup-retry").addEventListener("click", () => backUpPresets(retry));

  // ---- Device profiles ----

  $("profile-export").addEventListener("click", (event) => {
    const link = event.currentTarget;
    const name = $("profile-name").value.trim() || "device";
    const json = profileJson(profileOfFields(backupFields(), name));
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([json], { type: "application/json" }));
    link.download = `${uniqueNames([name])[0]}.dumpline-profile.json`;
  });

  $("profile-import").addEventListener("change", async () => {
    const file = $("profile-import").files[0];
    $("profile-import").value = "";
    if (!file) return;
    const read = readProfile(await file.text());
    const fields = { name: "profile-name", request: "request", from: "backup-from", to: "backup-to",
      timeout: "backup-timeout", silence: "silence", pause: "pause", namePattern: "backup-name",
      nameExpression: "backup-expression", otherDevice: "backup-other-device" };
    const { profile } = read;
    for (const [field, id] of Object.entries(fields)) {
      if (profile && field in profile) $(id).value = String(profile[field]);
    }
    $("backup-status").textContent = profileStatus(read, file.name);
  });

  // ---- Files out: ZIP ----

  // The library's ZIP workers (export.js), as many as the machine has cores
  // (two to four), started by the first Export and kept; the first of them
  // also reads the ZIPs imported.
  const zipWorkers = [];
  const exportEntries = guarded(async (list, what) => {
    const signal = startBusy("export");
    const cores = Math.min(4, Math.max(2, navigator.hardwareConcurrency || 2));
    while (zipWorkers.length < cores) zipWorkers.push(startZipWorker(document));
    const made = await exportLibrary({ entries: list, workers: zipWorkers, signal,
      onProgress: (done, total) => showProgress(done, total, `${done} of ${total} packed`) });
    endBusy();
    if (!made.zip) {
      say(made.failure ? `Nothing exported: ${made.failure}` : "Export stopped: nothing saved.");
      return;
    }
    const link = $("library-export-link");
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(made.zip);
    const stamp = new Date().toISOString().slice(0, 10);
    link.download = `dumpline library ${stamp}.zip`;
    link.textContent = `Save ${link.download} (${counted(made.dumps, "dump")}, ${megabytes(made.zip.size)})`;
    link.hidden = false;
    link.focus();
    const versions = made.versions ? `, ${counted(made.versions, "earlier version")}` : "";
    say(`The ZIP of ${what} is ready: ${counted(made.dumps, "dump")} with their texts${versions}.`);
  });

  $("library-export-all").addEventListener("click", () => exportEntries(state.entries, "the library"));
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
    if (state.task !== null) {
      say("Nothing was imported: the library is busy; let the task under way end, or Stop it, first.");
      return;
    }
    const signal = startBusy("import");
    if (zipWorkers.length === 0) zipWorkers.push(startZipWorker(document));
    const result = await importInto({ files: files.map((file) => ({ name: file.webkitRelativePath || file.path ||
      file.name, file: file.file ?? file })), converter, zipWorker: zipWorkers[0], store: library, signal,
    onProgress: showProgress });
    endBusy();
    await reload();
    say(importSummary(result));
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
      into.push({ name: entry.fullPath.replace(/^\//, ""), file });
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
  libraryScript?.hear(() => reload()?.catch(() => {}));
  // Another tab that holds the library open at an older form, or a newer
  // page that took it over (or the browser that closed it), is said.
  libraryScript?.watch?.((trouble) => alert(troubleLine(trouble)));
  // The library kept in a folder too, where the user chose one: the
  // section's changes are synced to it.
  const folder = setUpFolder({ $, converter, say, reload: () => reload() });
  opening.then(async (opened) => {
    library = folder.mirror(opened);
    act = createActions({ store: library, textOf, get: () => state, update, pause: nextFrame });
    if (!$("library-refused").hidden) alert(null);
    await reload();
    await showStorage();
    askToKeep().catch(() => {});
    await folder.open(opened);
  }, (error) => {
    alert(troubleLine(error));
    showActions();
  });
  draw(state, {});
  // Scripts and tests reach the library's store through its section, and
  // show what they changed in it.
  $("library").library = () => library;
  $("library").reload = reload;
  $("library").syncFolder = folder.sync;
}
