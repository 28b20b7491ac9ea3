// Process resource measurement: user CPU time and memory use (Linux /proc).
#ifndef Kelmora_System_h
#define Kelmora_System_h

namespace Kelmora {

double cpuTime();     // user CPU seconds of this process
double memUsed();     // current process size in megabytes (0 when /proc is unavailable)
double memUsedPeak(); // peak virtual size in whole megabytes, else memUsed()

} // namespace Kelmora

#endif
