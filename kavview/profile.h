#pragma once

#include <cstddef>
#include <cstdint>

// Reading of Windows profile (INI) files: "[section]" lines and "key=value"
// lines. Section and key names match without regard to ASCII case; blanks
// (spaces and tabs) around names and values are dropped, and so is a pair of
// matching single or double quotes around a value; the first matching
// entry in file order wins; values are bytes as they stand in the file, in
// whatever code page it was written. Lines end at LF, CR LF or CR. The file is
// read anew on every call, with a fixed amount of memory whatever it holds.

// Looks up one entry. When it is found, its value (cut to nSize - 1 bytes) is
// copied into pszBuffer, NUL-terminated, and the result is true; otherwise
// the result is false and pszBuffer holds an empty string. nSize must be at
// least 1.
bool ReadProfileEntry(const char* pszFile, const char* pszSection, const char* pszKey,
                      char* pszBuffer, size_t nSize);

// The value of an entry, or pszDefault (null meaning empty) when the entry or
// the file is missing, copied into pszBuffer and cut to nSize - 1 bytes. The
// result is the number of bytes copied, without the terminating NUL.
uint32_t GetPrivateProfileStringA(const char* pszSection, const char* pszKey,
                                  const char* pszDefault, char* pszBuffer, uint32_t nSize,
                                  const char* pszFile);

// The value of an entry read as a decimal integer with an optional sign;
// reading stops at the first other character, and a value without digits
// counts as 0. Values beyond the range of int give its nearest limit. The
// default is returned when the entry or the file is missing, and also when
// the value is empty.
int GetPrivateProfileIntA(const char* pszSection, const char* pszKey, int nDefault,
                          const char* pszFile);
