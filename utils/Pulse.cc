// The wall-clock pulse (see Pulse.h).
#include "utils/Pulse.h"

namespace Kelmora {

static void (*volatile pulse_fn)(void*) = nullptr;
static void* volatile pulse_arg = nullptr;

static void onPulse(int) {
    void (*fn)(void*) = pulse_fn;
    if (fn != nullptr) fn(pulse_arg);
}

static timespec toTimespec(long ms) {
    timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    return t;
}

bool Pulse::start(long first_ms, long period_ms, void (*fn)(void*), void* arg) {
    stop();
    pulse_fn = fn;
    pulse_arg = arg;
    // The handler stays installed after stop(): a signal of the deleted timer that is still
    // pending then finds a handler that does nothing, never the default action (which ends
    // the process).
    static bool installed = false;
    if (!installed) {
        struct sigaction sa {};
        sa.sa_handler = onPulse;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(SIGRTMIN, &sa, nullptr) != 0) return false;
        installed = true;
    }
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN;
    if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return false;
    itimerspec when;
    when.it_value = toTimespec(first_ms);
    when.it_interval = toTimespec(period_ms);
    if (timer_settime(timer, 0, &when, nullptr) != 0) {
        timer_delete(timer);
        return false;
    }
    running = true;
    return true;
}

void Pulse::stop() {
    if (!running) return;
    running = false;
    pulse_fn = nullptr;
    timer_delete(timer);
}

} // namespace Kelmora
