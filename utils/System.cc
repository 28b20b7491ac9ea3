// Resource measurement through getrusage and the Linux process files.
//
// Memory figures come from /proc/<pid>/statm (current size, in pages) and /proc/<pid>/status
// (the VmPeak line, in kB).  A process file that cannot be opened counts as 0, so the
// statistics simply omit what the platform does not offer; a statm file that opens but
// holds no number means /proc is not what we think it is, which is reported as an error.

#include "utils/System.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Kelmora {

double cpuTime() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1000000;
}

// Field `field` (0-based) of the statm file; field 0 is the total program size in pages.
static int memReadStat(int field) {
    char name[256];
    snprintf(name, sizeof(name), "/proc/%d/statm", (int)getpid());
    FILE* in = fopen(name, "rb");
    if (in == nullptr) return 0;
    int value = 0;
    for (; field >= 0; field--)
        if (fscanf(in, "%d", &value) != 1) {
            printf("ERROR! Failed to parse memory statistics from \"/proc\".\n");
            exit(1);
        }
    fclose(in);
    return value;
}

// Peak virtual size in kB from the VmPeak line of the status file, 0 if there is none.
static int memReadPeak() {
    char name[256];
    snprintf(name, sizeof(name), "/proc/%d/status", (int)getpid());
    FILE* in = fopen(name, "rb");
    if (in == nullptr) return 0;
    int peak = 0;
    while (!feof(in) && fscanf(in, "VmPeak: %d kB", &peak) != 1)
        while (!feof(in) && fgetc(in) != '\n') {}
    fclose(in);
    return peak;
}

double memUsed() { return (double)memReadStat(0) * (double)getpagesize() / (1024 * 1024); }

double memUsedPeak() {
    double peak = memReadPeak() / 1024; // whole megabytes, rounded down
    return peak == 0 ? memUsed() : peak;
}

double memAvailable() {
    double avail = std::numeric_limits<double>::infinity();
    rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        avail = std::max(0.0, (double)rl.rlim_cur / (1024 * 1024) - memUsed());
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb;
        while (fgets(line, sizeof(line), f) != nullptr)
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                avail = std::min(avail, (double)kb / 1024);
                break;
            }
        fclose(f);
    }
    return avail;
}

} // namespace Kelmora
