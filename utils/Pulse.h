// A pulse on a wall-clock schedule: a function called first after `first`, then every `period`,
// until stopped.  It runs in a signal handler (a POSIX timer on the monotonic clock, signal
// SIGRTMIN, restarting interrupted system calls), so it must be async-signal-safe: the search
// uses it to store into lock-free atomics.  No thread is made, so the process's memory and its
// signal delivery stay as they are.  One pulse at a time per process.
#ifndef Kelmora_Pulse_h
#define Kelmora_Pulse_h

#include <signal.h>
#include <time.h>

namespace Kelmora {

class Pulse {
  public:
    Pulse() = default;
    Pulse(const Pulse&) = delete;
    Pulse& operator=(const Pulse&) = delete;
    ~Pulse() { stop(); }

    // False when no timer could be made; the caller then simply gets no pulses.
    bool start(long first_ms, long period_ms, void (*fn)(void*), void* arg);
    void stop();

  private:
    bool running = false;
    timer_t timer{};
};

} // namespace Kelmora

#endif
