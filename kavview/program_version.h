#pragma once

#include "kav_version.h"

// The version the program shows: in its About box and for --version, the
// project's one version.
constexpr char kProgramVersion[] = KAV_VERSION;
