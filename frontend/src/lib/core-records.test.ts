import { describe, expect, it } from "vitest";
import core from "./__fixtures__/core-records.json";
import { checked, eventSchemas, replySchemas, type EventName, type Method } from "./bridge";
import { SyncPass, SyncPhase } from "./records";

// Records the core itself encoded (its contract test writes the fixture):
// each must read through the schema the bridge checks it with, and read back
// whole, so a key the core sends is never one the page's types leave out.
describe("the core's records", () => {
  it("come for exactly the methods and events the page has schemas for", () => {
    expect(Object.keys(core.methods).sort()).toEqual(Object.keys(replySchemas).sort());
    expect(Object.keys(core.events).sort()).toEqual(Object.keys(eventSchemas).sort());
  });

  it.each(Object.entries(core.methods))("%s: every answer fits its schema", (method, answers) => {
    for (const answer of answers) {
      expect(checked(method, replySchemas[method as Method], answer)).toEqual(answer);
    }
  });

  it.each(Object.entries(core.events))("%s: every payload fits its schema", (event, payloads) => {
    for (const payload of payloads) {
      expect(checked(event, eventSchemas[event as EventName], payload)).toEqual(payload);
    }
  });

  it("list every value a picklist field takes, and the page takes exactly those", () => {
    expect(Object.keys(core.picklists).sort()).toEqual(["SyncState.pass", "SyncState.phase"]);
    expect(SyncPhase.options).toEqual(core.picklists["SyncState.phase"]);
    expect(SyncPass.options).toEqual(core.picklists["SyncState.pass"]);
  });
});
