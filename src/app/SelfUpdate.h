#pragma once
// The two steps a new launcher runs after the old one has handed over.
// The replacement step runs from the downloaded file T with the installed
// path P: it waits until the old launcher has let go of the single-instance
// lock, installs T over P in one rename and starts P for the clean-up step.
// The clean-up step, in P, deletes T. Both run on the process's main thread,
// with no console, no window and, in the replacement step, no lock kept.

#include <string>

// The replacement step ("-v1 " + P). False when the old launcher still held
// the lock after the whole wait; nothing was changed then.
bool RunReplacementStep(const std::string& installedPath);

// The clean-up step ("-v2 " + T); the normal start follows whatever the
// outcome.
void RunCleanUpStep(const std::string& downloadedPath);

// Upper bounds of the two waits: attempts and the pause after each.
inline constexpr int kLockWaitAttempts = 400;
inline constexpr int kLockWaitPauseMs = 200;
inline constexpr int kDeleteAttempts = 200;
inline constexpr int kDeletePauseMs = 100;
