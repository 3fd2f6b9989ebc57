#pragma once
// The log file of one `zrvantro` run. Runs in one temporary folder would otherwise write one
// "ZRVantro.log" each, truncating and interleaving one another's entries: a run holds a lock on
// the log it writes for as long as it lives, and a run that finds "ZRVantro.log" held by a live
// run writes "ZRVantro-PID.log" beside it instead (PID: its own process id).
#include <string>

namespace zrvantro {

// Takes this process's log in the private temporary folder, once (later calls answer the same
// path): sets the add-in's log path to it and answers it. Where no lock can be taken at all (the
// folder cannot be written), the log path is left as it was and answered.
std::string claim_run_log();

}  // namespace zrvantro
