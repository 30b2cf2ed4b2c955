#pragma once

#include <cstdint>

// Spreads `rows` rows of `rowBytes` bytes over 2 x rows in place, each row
// repeated once, so that a picture shown at twice its height carries no rows
// left over from earlier pictures.
void DoubleLines(uint8_t* pPicture, int rowBytes, int rows);
