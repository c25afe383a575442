// The signals the program takes, none of them through a handler.
//
// A thread that returns from a signal handler under user-mode emulation of
// i386 (QEMU 7.2) comes back with the thread-local storage of the thread
// started last: its identity, errno and every thread_local then belong to
// another thread.  So the program lets no handler run:
// - SIGTERM and SIGINT are blocked in every thread (the mask is set before
//   the first thread starts, and each thread inherits it) and taken by the
//   window system's one thread that only waits for them (qx_display.h);
// - SIGPIPE is ignored: a write to a pipe or socket whose reader is gone
//   fails with EPIPE instead of ending the program without its shut-down;
// - faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) keep their default action and
//   end the process on the faulting thread; nothing returns from them;
// - SIGCHLD keeps its default (ignored); children are reaped by waitpid.
// A signal sent to one thread rather than to the process (tgkill, raise
// inside the program) stays pending on that thread and is not taken.
#pragma once
#include <spawn.h>

// First thing in main, before any thread exists: blocks SIGTERM and SIGINT
// in the calling thread, which every thread started later inherits, and
// ignores SIGPIPE.  One the program was started with ignored (SIGINT of a
// background job) stays ignored and is not taken.  The state it changes is
// kept for the program's children.
void PlatSignalsStart();
// Whether PlatSignalsStart blocked a termination signal to take and the
// calling thread has it blocked; the window system takes them only then (a
// process that did not block them keeps their default action, ending at
// once).
bool PlatTerminationSignalsTaken();
// Waits until a termination signal the program takes is sent to the
// process; returns it.
int PlatWaitTerminationSignal();
// Sets up attr (initialised by the caller, its flags kept) so that a child
// the program starts begins with the signal mask and the SIGPIPE action the
// program itself was started with, not those PlatSignalsStart set (nothing
// changes where it did not run).  False when attr refuses.
bool PlatSpawnSignalsAsStarted(posix_spawnattr_t* attr);
