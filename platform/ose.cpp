/*
 * Runs processes as threads, each with a signal queue in one process table under one mutex. A
 * signal goes from alloc, which puts a hidden header in front of it, through send, which moves it
 * to the receiver's queue, to receive, which takes out the oldest match. Waiting threads sleep on
 * their process's condition variable until send or kill wakes them. A killed process leaves its
 * wait by an exception that its thread function catches; kill then joins the thread and frees what
 * is still queued.
 */
#include "platform/ose.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace ose {
namespace {

// Header kept in front of every signal buffer.
struct alignas(std::max_align_t) BufHeader {
    PROCESS owner;
    PROCESS sender;
    OSBUFSIZE size;
};

// Valid only for a pointer that alloc returned, since it steps back over the header in front of
// it.
BufHeader* HeaderOf(SIGNAL* sig) { return reinterpret_cast<BufHeader*>(sig) - 1; }

// Thrown by a receive or by stop to unwind a killed process; the thread function in create_process
// catches it.
struct Killed {};

// Held by shared_ptr so that a thread still using its entry keeps it alive after the table has
// dropped it. The kernel mutex guards the queue and both flags.
struct Proc {
    PROCESS pid = kNoProcess;
    std::string name;
    std::deque<SIGNAL*> queue;
    std::condition_variable cv;
    bool killed = false;
    bool stopped = false;
    std::thread thread;
};

struct Kernel {
    std::mutex mutex;
    std::map<PROCESS, std::shared_ptr<Proc>> procs;
    PROCESS next_pid = 1;
    // Atomic because alloc and free_buf change it without taking the mutex.
    std::atomic<size_t> buffers{0};

    ~Kernel() {
        // Processes still running at exit (a module's main process waits for ever) are ended
        // so that their threads are joined before the program goes away.
        std::map<PROCESS, std::shared_ptr<Proc>> left;
        {
            // Works on a copy because kill takes this same mutex and erases entries from procs.
            std::lock_guard<std::mutex> lock(mutex);
            left = procs;
        }
        for (auto& [pid, p] : left)
            if (p->thread.joinable()) kill(pid);
    }
};

Kernel& K() {
    static Kernel k;
    return k;
}

// Empty on a thread that is not a process; current_process then gives kNoProcess and a receive
// aborts.
thread_local std::shared_ptr<Proc> t_self;

// The caller must hold the kernel mutex.
std::shared_ptr<Proc> Find(PROCESS pid) {
    auto it = K().procs.find(pid);
    return it == K().procs.end() ? nullptr : it->second;
}

// For the selection {2, 5, 9}, element 0 is the count, so signals 5 and 9 match and 2 does not.
bool Selected(const SIGSELECT* sel, SIGSELECT no) {
    if (sel == nullptr || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

void FreeRaw(SIGNAL* sig) {
    BufHeader* h = HeaderOf(sig);
    std::free(h);
    K().buffers.fetch_sub(1);
}

std::shared_ptr<Proc> Register(const char* name) {
    auto p = std::make_shared<Proc>();
    std::lock_guard<std::mutex> lock(K().mutex);
    p->pid = K().next_pid++;
    p->name = name ? name : "";
    K().procs[p->pid] = p;
    return p;
}

void Unregister(PROCESS pid) {
    std::shared_ptr<Proc> p;
    {
        std::lock_guard<std::mutex> lock(K().mutex);
        // Taken out of the table first, so send can no longer find the process; the queue can then
        // be emptied without the lock.
        p = Find(pid);
        if (!p) return;
        K().procs.erase(pid);
    }
    for (SIGNAL* s : p->queue) FreeRaw(s);
    p->queue.clear();
}

} // namespace

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo) {
    // Leaves room for the signal number even when the caller asks for less.
    if (size < sizeof(SIGSELECT)) size = sizeof(SIGSELECT);
    auto* h = static_cast<BufHeader*>(std::calloc(1, sizeof(BufHeader) + size));
    if (h == nullptr) std::abort();     // OSE treats an exhausted signal pool as fatal
    h->owner = current_process();
    h->sender = h->owner;
    h->size = size;
    K().buffers.fetch_add(1);
    auto* sig = reinterpret_cast<SIGNAL*>(h + 1);
    sig->sig_no = signo;
    return sig;
}

void free_buf(SIGNAL** sig) {
    if (sig == nullptr || *sig == nullptr) return;
    FreeRaw(*sig);
    *sig = nullptr;
}

void send(SIGNAL** sig, PROCESS to) {
    if (sig == nullptr || *sig == nullptr) return;
    BufHeader* h = HeaderOf(*sig);
    h->sender = current_process();
    std::unique_lock<std::mutex> lock(K().mutex);
    std::shared_ptr<Proc> p = Find(to);
    if (!p) {
        // free_buf also nulls the caller's pointer, so the caller has lost the buffer whether or
        // not it was delivered.
        lock.unlock();
        free_buf(sig);                   // a signal to a process that is gone is dropped
        return;
    }
    h->owner = to;
    p->queue.push_back(*sig);
    *sig = nullptr;
    p->cv.notify_all();
}

SIGNAL* receive(const SIGSELECT* selection) {
    std::shared_ptr<Proc> self = t_self;
    if (!self) std::abort();            // only a process can receive
    std::unique_lock<std::mutex> lock(K().mutex);
    for (;;) {
        // Checked before the queue, so a killed process unwinds even if a matching signal is
        // waiting.
        if (self->killed) throw Killed{};
        // Scans from the oldest signal; those not selected keep their place for a later receive.
        for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
            if (Selected(selection, (*it)->sig_no)) {
                SIGNAL* s = *it;
                self->queue.erase(it);
                return s;
            }
        }
        self->cv.wait(lock);
    }
}

SIGNAL* receive_w_tmo(OSTIME milliseconds, const SIGSELECT* selection) {
    std::shared_ptr<Proc> self = t_self;
    if (!self) std::abort();
    // Fixed once before the loop, so that wake-ups for signals not selected do not extend the
    // limit.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(K().mutex);
    for (;;) {
        if (self->killed) throw Killed{};
        for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
            if (Selected(selection, (*it)->sig_no)) {
                SIGNAL* s = *it;
                self->queue.erase(it);
                return s;
            }
        }
        // A signal may have been queued between the time-out and getting the lock back, so the
        // queue is searched once more.
        if (self->cv.wait_until(lock, until) == std::cv_status::timeout) {
            for (auto it = self->queue.begin(); it != self->queue.end(); ++it)
                if (Selected(selection, (*it)->sig_no)) {
                    SIGNAL* s = *it;
                    self->queue.erase(it);
                    return s;
                }
            return nullptr;
        }
    }
}

PROCESS sender(SIGNAL** sig) {
    if (sig == nullptr || *sig == nullptr) return kNoProcess;
    return HeaderOf(*sig)->sender;
}

PROCESS current_process() { return t_self ? t_self->pid : kNoProcess; }

void stop(PROCESS pid) {
    std::unique_lock<std::mutex> lock(K().mutex);
    std::shared_ptr<Proc> p = Find(pid);
    if (!p) return;
    p->stopped = true;
    if (p != t_self) return;
    // A process that stops itself stays stopped until it is killed.
    while (!p->killed) p->cv.wait(lock);
    throw Killed{};
}

// Does not sleep: 2 ms simply adds 2,000,000 ns to the simulated clock.
void delay(OSTIME milliseconds) { platform::SimTimeAdvance(uint64_t(milliseconds) * 1000000u); }

PROCESS create_process(const char* name, void (*entry)()) {
    std::shared_ptr<Proc> p = Register(name);
    // Held until the thread handle is stored, so the new process cannot get through send or
    // receive before that.
    std::lock_guard<std::mutex> lock(K().mutex);
    p->thread = std::thread([p, entry] {
        t_self = p;
        try {
            entry();
        } catch (const Killed&) {
        }
        // Returning from entry leaves the process in the table; kill joins the finished thread and
        // removes it.
        t_self.reset();
    });
    return p->pid;
}

PROCESS attach_current(const char* name) {
    t_self = Register(name);
    return t_self->pid;
}

void detach_current() {
    if (!t_self) return;
    PROCESS pid = t_self->pid;
    t_self.reset();
    Unregister(pid);
}

void kill(PROCESS pid) {
    std::shared_ptr<Proc> p;
    {
        std::lock_guard<std::mutex> lock(K().mutex);
        p = Find(pid);
        // A process cannot end itself here, as a thread cannot join itself.
        if (!p || p == t_self) return;
        p->killed = true;
        p->cv.notify_all();
    }
    // Joined without the lock, because the thread needs the mutex to wake from its wait and
    // unwind.
    if (p->thread.joinable()) p->thread.join();
    Unregister(pid);
}

bool is_stopped(PROCESS pid) {
    std::lock_guard<std::mutex> lock(K().mutex);
    std::shared_ptr<Proc> p = Find(pid);
    return p && p->stopped;
}

size_t buffers_in_use() { return K().buffers.load(); }

size_t queued(PROCESS pid) {
    std::lock_guard<std::mutex> lock(K().mutex);
    std::shared_ptr<Proc> p = Find(pid);
    return p ? p->queue.size() : 0;
}

} // namespace ose
