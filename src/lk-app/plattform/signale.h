#pragma once
// Signal dispositions the program sets once at start, before any role runs.

namespace signale {

// A file-size limit (ulimit -f) kills a process with SIGXFSZ at the first write beyond it. Ignored, the
// write fails with EFBIG instead ("File too large (os error 27)"), which every writer reports as an error
// and the log swallows, so the program keeps running.
void einrichten();

}  // namespace signale
