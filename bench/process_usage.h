#pragma once

#include <sys/resource.h>
#include <sys/types.h>

// What a benchmark reads of its own process and its children.

// User and system CPU seconds of a resource usage record.
double CpuSeconds(const rusage& r);
// CPU seconds this process has used so far, all its threads together.
double ProcessCpu();
// CPU seconds used so far by the living threads of this process whose names
// start with pszPrefix.
double ThreadsCpu(const char* pszPrefix);
// Context switches (voluntary and not) so far of the living threads of this
// process other than the calling one.
long OtherThreadsSwitches();
// CPU seconds and context switches so far of a running process of this
// user: the CPU of all its threads, also those that ended; the switches of
// its living threads.
struct SProcessUsage {
    double cpu = 0;
    long switches = 0;
};
SProcessUsage RunningProcessUsage(pid_t pid);
// Resident memory of this process in KiB, -1 when it cannot be read.
long VmRssKiB();
