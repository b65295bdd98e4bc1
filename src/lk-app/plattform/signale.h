#pragma once
// Signal dispositions the program sets once at start, before any role runs.

namespace signale {

// A file-size limit (ulimit -f) kills a process with SIGXFSZ at the first write beyond it. Ignored, the
// write fails with EFBIG instead ("File too large (os error 27)"), which every writer reports as an error
// and the log swallows, so the program keeps running.
// A write to a pipe or socket whose reader is gone kills a process with SIGPIPE: an editor whose file manager
// ended would die at its next message, with the text not yet saved. Ignored, the write fails with EPIPE and
// the writer treats the line as closed.
void einrichten();

}  // namespace signale
