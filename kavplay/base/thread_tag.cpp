#include "base/thread_tag.h"

namespace {

thread_local const void* t_pTag = nullptr;

} // namespace

void TagThisThread(const void* pTag) {
    t_pTag = pTag;
}

bool ThisThreadTagged(const void* pTag) {
    return pTag && t_pTag == pTag;
}
