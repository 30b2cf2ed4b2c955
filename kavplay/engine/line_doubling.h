#pragma once

#include <cstdint>

// Spreads `rows` rows of `rowBytes` bytes over 2 x rows in place, each row
// repeated once, so that a picture shown at twice its height carries no rows
// left over from earlier pictures.
void DoubleLines(uint8_t* pPicture, int rowBytes, int rows);

// Whether a picture of nWidth x nHeight is a half-height field picture (such
// as 704 x 288 or 640 x 240): at most half as tall as it is wide. Only such
// pictures are ever shown at twice their height.
bool IsFieldPicture(int nWidth, int nHeight);

// The height a picture of nWidth x nHeight is shown at: twice its own where
// bDouble asks for it, the picture is a field picture and the doubled UYVY
// picture fits a buffer of nBufferSize bytes, otherwise its own.
int ShownHeight(int nWidth, int nHeight, bool bDouble, int nBufferSize);
