#pragma once

// The JSON that the tools print. It is made with nlohmann-json (Debian's
// nlohmann-json3-dev) rather than json-c or jansson: it is made for C++
// (values are C++ values, with no reference counts to release by hand), it
// keeps the members in the order they are put, it writes a string whose
// bytes are not UTF-8 with U+FFFD for them where json-c writes the bytes as
// they are and jansson refuses the string, and it is headers only, so the
// installed tools depend on no further library.
#include <nlohmann/json.hpp>

#include <string>

using JsonObject = nlohmann::ordered_json;

// A file's name as the members of pObject: "file" the name as text, and
// when its bytes are not UTF-8 (names on Linux are bytes), "file_hex" with
// every byte of it in hex, since "file" then holds U+FFFD for what is not
// UTF-8 and no longer names the file.
void PutFileName(JsonObject* pObject, const std::string& name);

// The object as one line on standard output (with U+FFFD for any bytes that
// are not UTF-8, so that the output is always JSON).
void PrintJson(const JsonObject& object);
