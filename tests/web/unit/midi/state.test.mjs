// The MIDI section's state: the ports listed and chosen, what can be used
// while a receive or a send is under way, where the focus goes, and what the
// progress and status lines hold, through the transitions the section applies.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  accessGranted, accessRefused, checked, compared, controls, dumpReceived, focusFrom, initialMidi, inputHeld,
  portsChanged, portsChosen, portsListed, receiveEnded, receiveProgressed, receiveStarted, said, sendEnded,
  sendProgressed, sendStarted, usingPort,
} from "../../../../web/src/midi/state.js";

const port = (id, name = `Port ${id}`, state = "connected") => ({ id, name, state, type: "input" });
const ready = () => portsListed(accessGranted(initialMidi()), [port("a"), port("b")], [port("x")]);
const usable = (state) => Object.entries(controls(state)).filter(([, on]) => on).map(([name]) => name);

test("a fresh section lists no port, offers nothing to use and says nothing", () => {
  const fresh = initialMidi();
  assert.deepEqual(usable(fresh), []);
  assert.deepEqual([fresh.access, fresh.inputs, fresh.outputs, fresh.input, fresh.output], ["none", [], [], "", ""]);
  assert.deepEqual([fresh.receiving, fresh.sending, fresh.received, fresh.progress, fresh.notice, fresh.told],
    [null, null, null, "", "", 0]);
  assert.deepEqual([fresh.held, fresh.back, fresh.captures, fresh.compared, fresh.fields], [false, null, 0, "", {}]);
  assert.equal(accessRefused(fresh).access, "refused");
  assert.equal(accessGranted(fresh).access, "granted");
});

test("ports are listed as plugged in, by name or else by id, the one chosen kept while it is listed", () => {
  let state = portsListed(initialMidi(), [port("a", "Keys"), port("b", ""), port("c", "Gone", "disconnected")],
    [port("x", "Synth")]);
  assert.deepEqual(state.inputs, [{ id: "a", name: "Keys" }, { id: "b", name: "b" }]);
  assert.deepEqual(state.outputs, [{ id: "x", name: "Synth" }]);
  assert.deepEqual([state.input, state.output], ["a", "x"], "the first of each, chosen by no one yet");
  assert.deepEqual(usable(state), ["receive", "send"]);
  state = portsChosen(state, "b", "x");
  assert.equal(portsChosen(state, "b", "x"), state, "the same choice changes nothing");
  assert.deepEqual([state.input, state.output], ["b", "x"]);
  assert.equal(portsChosen(state, "b", "").output, "");
  state = portsListed(state, [port("new"), port("b")], [port("x", "Synth", "disconnected")]);
  assert.deepEqual([state.input, state.output], ["b", ""], "kept while listed; none left to send to");
  assert.deepEqual(usable(state), ["receive"]);
  state = portsListed(state, [port("new")], []);
  assert.equal(state.input, "new", "the one chosen gone: the first");
  assert.deepEqual(usable(portsListed(state, [], [])), []);
});

test("one receive at a time, here or in the library; a send beside it, one at a time", () => {
  const state = ready();
  const held = inputHeld(state, true);
  assert.deepEqual(usable(held), ["send"], "the library's receive holds the input");
  assert.equal(inputHeld(held, true), held);
  assert.equal(inputHeld(state, false), state);
  assert.deepEqual(usable(inputHeld(held, false)), ["receive", "send"]);
  const receiving = receiveStarted(state, "receive-compare", "a");
  assert.deepEqual(receiving.receiving, { button: "receive-compare", port: "a", messages: 0 });
  assert.deepEqual(usable(receiving), ["send", "stop"]);
  const both = sendStarted(receiving, "x", 24);
  assert.deepEqual(both.sending, { port: "x", total: 24, sent: 0 });
  assert.deepEqual(usable(both), ["stop", "stopSend"]);
  const sendOnly = receiveEnded(inputHeld(both, false));
  assert.deepEqual(usable(sendOnly), ["receive", "stopSend"]);
  assert.deepEqual(usable(sendEnded(sendOnly)), ["receive", "send"]);
});

test("focus disabled under the hand goes to the Stop of what runs, and from Stop back to what started it", () => {
  const state = ready();
  assert.equal(focusFrom(state, "receive"), null, "nothing runs: it stays");
  const receiving = receiveStarted(state, "receive-compare", "a");
  assert.equal(focusFrom(receiving, "receive-compare"), "stop");
  assert.equal(focusFrom(sendStarted(receiving, "x", 1), "send"), "stop", "the receive's Stop first");
  const sending = sendStarted(state, "x", 3);
  assert.equal(focusFrom(sending, "send"), "stop-send");
  const over = receiveEnded(inputHeld(receiving, false));
  assert.equal(over.back, "receive-compare");
  assert.equal(focusFrom(over, "stop"), "receive-compare");
  assert.equal(focusFrom(receiveStarted(over, "receive", "a"), "x"), "stop");
  assert.equal(focusFrom(receiveEnded(receiveStarted(over, "receive", "a")), "stop"), "receive");
  assert.equal(focusFrom(sendEnded(sending), "stop-send"), "send");
  assert.equal(focusFrom(sendEnded(sending), "midi-input"), null);
  assert.equal(focusFrom(over, "stop-send"), "send");
  assert.equal(focusFrom(state, "stop"), null, "no receive yet to go back to");
});

test("the progress line tells the transfer under way, the last one told, and is empty after", () => {
  let state = receiveStarted(ready(), "receive", "a");
  state = receiveProgressed(state, 1);
  assert.deepEqual([state.progress, state.receiving.messages], ["1 message so far", 1]);
  state = receiveProgressed(state, 3);
  assert.deepEqual([state.progress, state.receiving.messages, state.receiving.port], ["3 messages so far", 3, "a"]);
  state = sendProgressed(sendStarted(state, "x", 24), 2, 1249);
  assert.deepEqual([state.progress, state.sending],
    ["2 of 24 sent, about 1.2 s left", { port: "x", total: 24, sent: 2 }]);
  assert.equal(receiveEnded(state).progress, "", "the receive's end clears the line, the send's too");
  assert.equal(sendEnded(state).progress, "");
  assert.equal(sendEnded(state).sending, null);
  assert.equal(receiveEnded(state).receiving, null);
  const idle = ready();
  assert.equal(receiveProgressed(idle, 3), idle, "no receive, no progress");
  assert.equal(sendProgressed(idle, 3, 100), idle, "no send, no progress");
});

test("each dump received is the last one, numbered; a comparison's summary is kept", () => {
  const first = dumpReceived(ready(), Uint8Array.of(0xf0, 0xf7), "received a.syx");
  assert.deepEqual([first.received.name, first.received.capture, first.captures], ["received a.syx", 1, 1]);
  assert.deepEqual([...first.received.dump], [0xf0, 0xf7]);
  assert.deepEqual(usable(first), ["receive", "send", "compareFile"]);
  const second = dumpReceived(first, Uint8Array.of(0xf0, 0x01, 0xf7), "received b.syx");
  assert.deepEqual([second.received.name, second.received.capture, second.captures], ["received b.syx", 2, 2]);
  assert.equal(compared(second, "Identical: ...").compared, "Identical: ...");
});

test("fields keep what their last check said, each its own; the status is said anew each time", () => {
  let state = checked(ready(), "silence", "5");
  assert.deepEqual(state.fields, { silence: { value: null, error: "a whole number of ms from 100 to 60000" } });
  state = checked(checked(state, "request", "F0 F7"), "silence", "300");
  assert.deepEqual(state.fields.silence, { value: 300, error: "" });
  assert.deepEqual([...state.fields.request.value], [0xf0, 0xf7]);
  const once = said(state, "Nothing sent.");
  const twice = said(once, "Nothing sent.");
  assert.deepEqual([once.notice, once.told, twice.notice, twice.told], ["Nothing sent.", 1, "Nothing sent.", 2]);
});

test("a port unplugged ends the transfers that use it", () => {
  const state = sendStarted(receiveStarted(ready(), "receive", "a"), "x", 2);
  assert.deepEqual(usingPort(state, "a"), ["receive"]);
  assert.deepEqual(usingPort(state, "x"), ["send"]);
  assert.deepEqual(usingPort(state, "b"), []);
  assert.deepEqual(usingPort(ready(), "a"), []);
  const same = sendStarted(receiveStarted(ready(), "receive", "io"), "io", 2);
  assert.deepEqual(usingPort(same, "io"), ["receive", "send"]);
});

test("the ports are shown anew when their lists or the transfers holding them change, not at each message", () => {
  const state = ready();
  const changed = (transition, ...args) => portsChanged(transition(state, ...args), state);
  assert.equal(changed(portsListed, [port("a"), port("b")], [port("x")]), true, "listed anew");
  assert.equal(changed(inputHeld, true), true);
  assert.equal(changed(receiveStarted, "receive", "a"), true);
  assert.equal(changed(sendStarted, "x", 3), true);
  assert.equal(changed(said, "x"), false);
  assert.equal(changed(checked, "pause", "1"), false);
  assert.equal(changed(portsChosen, "b", "x"), false, "the choice is the lists' own");
  const receiving = receiveStarted(state, "receive", "a");
  assert.equal(portsChanged(receiveProgressed(receiving, 4), receiving), false);
  const sending = sendStarted(state, "x", 3);
  assert.equal(portsChanged(sendProgressed(sending, 1, 10), sending), false);
  assert.equal(portsChanged(sendEnded(sending), sending), true);
  assert.equal(portsChanged(receiveEnded(receiving), receiving), true);
  assert.equal(portsChanged(portsListed(state, [], [port("x")]), state), true, "an input gone");
  assert.equal(portsChanged({ ...state, inputs: [] }, state), true, "the inputs alone listed anew");
  assert.equal(portsChanged({ ...state, outputs: [] }, state), true, "the outputs alone listed anew");
});
