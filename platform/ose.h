// The OSE-like kernel the load module runs on: processes, numbered signals with receive by
// selection, a delay. Processes are threads here. Signal buffers are owned by one process at a
// time: alloc gives one to the caller, send hands it over (the caller's pointer becomes null),
// receive takes it, free_buf returns it.
//
// The module uses only alloc, send, receive, sender, free_buf, current_process, stop and delay.
// The rest is the start-up and the process management that the simulated programmer and the
// tests need.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ose {

using SIGSELECT = uint32_t;
using OSBUFSIZE = uint32_t;
using OSTIME = uint32_t;
using PROCESS = uint32_t;           // 0 is no process
constexpr PROCESS kNoProcess = 0;

// Word 0 of every signal buffer is its number; the payload follows in the caller's own struct.
struct SIGNAL {
    SIGSELECT sig_no;
};

// A selection is a count followed by that many signal numbers; count 0 takes any signal.
SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo);
void free_buf(SIGNAL** sig);
void send(SIGNAL** sig, PROCESS to);
SIGNAL* receive(const SIGSELECT* selection);
PROCESS sender(SIGNAL** sig);
PROCESS current_process();
void stop(PROCESS pid);
void delay(OSTIME milliseconds);

// ---- start-up and process management (platform side) ----

// Starts a process running entry on its own thread. Static initialisers have run by the time
// anything can call this, so a load module's main process started here sees them done.
PROCESS create_process(const char* name, void (*entry)());
// Makes the calling thread a process (the host's thread, a test's thread) until detach_current.
PROCESS attach_current(const char* name);
void detach_current();
// receive with a limit in real milliseconds: null when nothing selected came in time. For the
// host's side of the handshake, which must not wait for ever on a module that never answers.
SIGNAL* receive_w_tmo(OSTIME milliseconds, const SIGSELECT* selection);
// Ends a process: a receive it waits in, or its next one, unwinds its thread; waits for the
// thread to finish and drops the signals still queued for it. Not for the calling process.
void kill(PROCESS pid);
bool is_stopped(PROCESS pid);
// Signal buffers allocated and not yet freed, over all processes.
size_t buffers_in_use();
// Signals queued for a process and not yet received.
size_t queued(PROCESS pid);

} // namespace ose
