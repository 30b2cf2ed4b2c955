#include "json_output.h"

#include "hex_text.h"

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

} // namespace

void PutFileName(JsonObject* pObject, const std::string& name) {
    (*pObject)["file"] = name;
    if (!IsUtf8(name))
        (*pObject)["file_hex"] =
            HexText(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

void PrintJson(const JsonObject& object) {
    std::printf("%s\n", Dump(object, nlohmann::json::error_handler_t::replace).c_str());
}
