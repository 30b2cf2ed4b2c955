#pragma once

#include "base/value_table.h"
#include "stream/play_handle.h"

// The handles handed out and not yet closed, by value (see CValueTable).
class CHandleTable : public CValueTable<CPlayHandle, 0x4B56> {
public:
    // The library's one table.
    static CHandleTable& OpenHandles();
};
