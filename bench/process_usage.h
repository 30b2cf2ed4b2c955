#pragma once

#include <sys/resource.h>

// What a benchmark reads of its own process and its children.

// User and system CPU seconds of a resource usage record.
double CpuSeconds(const rusage& r);
// CPU seconds this process has used so far, all its threads together.
double ProcessCpu();
// Resident memory of this process in KiB, -1 when it cannot be read.
long VmRssKiB();
