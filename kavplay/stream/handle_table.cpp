#include "stream/handle_table.h"

CHandleTable& CHandleTable::OpenHandles() {
    // Never destroyed: a host's thread may still close a handle while the
    // process exits.
    static CHandleTable* table = new CHandleTable;
    return *table;
}
