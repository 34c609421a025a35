// Console key events as the key decoder reads them, for the Windows
// terminal port (terminal.cpp) and its tests.
#pragma once

#include <windows.h>

#include <string>

namespace dos {

// Appends the bytes one console key event types, as the key decoder reads
// them: its character (as UTF-8), or 0 and the DOS scan code for a key
// without one (F1, Alt+Q, Shift+Tab). high_surrogate carries the first half
// of a character that comes in two events.
void AppendKeyEvent(std::string& out, const KEY_EVENT_RECORD& key, wchar_t& high_surrogate);

// Keys from the console come whole, one event each: an Escape is never the
// start of a sequence still arriving, so nothing waits to tell them apart.
constexpr int kConsoleEscapeDelayMs = 0;

}  // namespace dos
