// Process resource measurement: user CPU time and memory use (Linux /proc).
#ifndef Kelmora_System_h
#define Kelmora_System_h

namespace Kelmora {

double cpuTime();     // user CPU seconds of this process
double memUsed();     // current process size in megabytes (0 when /proc is unavailable)
double memUsedPeak(); // peak virtual size in whole megabytes, else memUsed()
// Megabytes this process can still allocate: the smaller of what its address-space limit
// leaves and what the system has available; infinity when neither is known.
double memAvailable();

} // namespace Kelmora

#endif
