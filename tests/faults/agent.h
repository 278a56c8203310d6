// The agent side of the fault matrix: one Day Book run of the real App in a
// process of its own, so that the matrix can kill it at any moment.
#pragma once

namespace tavrix::faults {

// fault-matrix --agent DIR SERVER TALLY_PORT EMAIL PASSWORD EXPORT_TIMEOUT_MS [MAX_FILE_BYTES]
// Starts the App over the data folder DIR (settings, sync database and
// spool), signs in, links the company open in Tally and runs one
// incremental Day Book sync. Prints the final state as one JSON line;
// exits 0 when the run ended "done", 1 otherwise. MAX_FILE_BYTES, when
// given, caps every file the process writes (a full disk where no small
// file system can be mounted).
int agentMain(int argc, char** argv);

}  // namespace tavrix::faults
