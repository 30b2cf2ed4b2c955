#pragma once

#include <string>

// How many requests the block device that holds path queues at once (its
// queue's nr_requests), or nFallback when that is not known (a file system
// with no block device of its own, no sysfs).
int DiskQueueDepth(const std::string& path, int nFallback);
