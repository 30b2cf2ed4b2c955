#include "open_reason.h"

#include "kavplay.h"

int OpenReasonString(int nError) {
    static constexpr struct {
        int nError;
        int nString;
    } kReasons[] = {
        {KV_ERROR_NO_SUCH_FILE, 36}, {KV_ERROR_NOT_READABLE, 37},    {KV_ERROR_FOLDER, 38},
        {KV_ERROR_NOT_A_FILE, 39},   {KV_ERROR_NOT_A_RECORDING, 40}, {KV_ERROR_TOO_LARGE, 41},
        {KV_ERROR_TOO_SHORT, 42},    {KV_ERROR_NO_MEMORY, 43},
    };
    for (const auto& reason : kReasons)
        if (reason.nError == nError)
            return reason.nString;
    return 0;
}
