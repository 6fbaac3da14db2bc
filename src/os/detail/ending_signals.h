// Private to os/: what the holds of HoldEndingSignals and the handlers of the signals that end a
// run share, the same on both systems. Every function here may be called from a signal handler.
#pragma once

#include <cstdint>

namespace fbxbake::detail {

// Takes a hold; false, taking none, once an ending signal came: the process is about to end.
bool BeginHold();

// Releases a hold; true when it was the last one and an ending signal came while it was held:
// the caller ends the process.
bool EndHold();

// True while any hold is taken.
bool AnyHold();

// Records that the ending signal `signal` (below 32) came; true when no hold is taken, so that the
// caller ends the process now. From then on no hold can be taken.
bool NoteEndingSignal(int signal);

// The signals NoteEndingSignal recorded, one bit each.
std::uint32_t EndingSignals();

// Calls `remove` with each temporary file that RememberTemporary remembers.
void ForEachTemporary(void (*remove)(const char* path));

}  // namespace fbxbake::detail
