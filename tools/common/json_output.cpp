#include "json_output.h"

#include <cstdio>

namespace {

std::string Dump(const JsonObject& value, nlohmann::json::error_handler_t handler) {
    return value.dump(-1, ' ', false, handler);
}

bool IsUtf8(const std::string& text) {
    // The library's own check of UTF-8, the one its strict output makes.
    try {
        Dump(JsonObject(text), nlohmann::json::error_handler_t::strict);
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

} // namespace

void PutFileName(JsonObject* pObject, const std::string& name) {
    (*pObject)["file"] = name;
    if (!IsUtf8(name))
        (*pObject)["file_hex"] = Hex(name);
}

void PrintJson(const JsonObject& object) {
    std::printf("%s\n", Dump(object, nlohmann::json::error_handler_t::replace).c_str());
}
