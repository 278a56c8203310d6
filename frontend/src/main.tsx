// The entry, kept tiny: the reads the first screen waits on go to the core
// before the page's bundle is fetched and evaluated, then the page follows.
import { firstReads, sendEarly } from "./lib/bridge-link";

sendEarly(firstReads);
void import("./start-page");
