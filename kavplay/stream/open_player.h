#pragma once

#include "kavplay.h"
#include "stream/file_player.h"

// The player of an open handle, or null with KV_ERROR_BAD_HANDLE set; the
// exported calls that take a handle find it here.
CFilePlayer* OpenPlayer(KV_HANDLE hPlay);
