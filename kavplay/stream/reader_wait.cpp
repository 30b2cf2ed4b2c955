#include "stream/reader_wait.h"

void CReaderWait::Wait() {
    if (m_llMicros == kUntilWoken)
        m_Wake.Wait();
    else if (m_llMicros > 0)
        m_Wake.WaitForMicros(m_llMicros);
    m_llMicros = 0;
}
