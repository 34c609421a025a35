/*
 * Holds the end request in one lock-free flag shared by the whole process.
 */
#include "end_signal.h"

#include <atomic>

namespace dos {

namespace {
std::atomic<bool> g_end{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");
}  // namespace

// Relaxed order is enough, since the flag guards no other data.
void RaiseEndSignal() { g_end.store(true, std::memory_order_relaxed); }
bool EndSignalPending() { return g_end.load(std::memory_order_relaxed); }
void ClearEndSignal() { g_end.store(false, std::memory_order_relaxed); }

}  // namespace dos
