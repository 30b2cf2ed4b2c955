#include "stream/end_message.h"

#include "platform/window_message.h"

void PostEndMessage(KV_WINDOW hWnd, uint32_t uMsg) {
    SendWindowMessage(hWnd, KV_END_MESSAGE_ATOM, long(uMsg));
}
