#pragma once
// The very end of the file manager's process, once its own clean-up is done.
namespace schluss {

// Flushes the standard streams and ends the process with `code` at once: no static destructors, no exit
// handlers and no teardown of the libraries. The web engine's teardown (its browser threads, the renderer
// processes, the GL contexts of a software renderer) takes seconds on a busy machine and keeps nothing the
// program needs; its child processes end by themselves when their connection to this process closes.
[[noreturn]] void sofort(int code);

}  // namespace schluss
