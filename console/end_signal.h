// The one flag that says the operator or the system asked the program to end
// (Ctrl-C as a signal, SIGTERM, SIGHUP, a closed console window). Hosts set it
// from their signal or control handlers; every wait and every retried system
// call looks at it, so nothing keeps a program from ending once it is set.
#pragma once

namespace dos {

// Async-signal-safe: only stores to a lock-free flag.
void RaiseEndSignal();
bool EndSignalPending();
void ClearEndSignal();

}  // namespace dos
