#include "manifest_reader.h"

#include "json_output.h"

namespace {

constexpr size_t kShaDigits = 64;

bool IsSha(const JsonObject& value) {
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == kShaDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool IsCount(const JsonObject& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

// The member `name` of an object, or null when it is missing.
const JsonObject* Member(const JsonObject& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool TakeCount(const JsonObject& object, const char* name, int64_t* pValue) {
    const JsonObject* p = Member(object, name);
    if (!p || !IsCount(*p) || p->get<uint64_t>() > uint64_t(INT64_MAX))
        return false;
    *pValue = p->get<int64_t>();
    return true;
}

bool TakeSha(const JsonObject& object, const char* name, std::string* pValue) {
    const JsonObject* p = Member(object, name);
    if (!p || !IsSha(*p))
        return false;
    *pValue = p->get<std::string>();
    return true;
}

// A name's bytes back from its hex digits; false when they are no such digits.
bool FromHex(const std::string& hex, std::string* pBytes) {
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    pBytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2)
        *pBytes += char(digit(hex[i]) << 4 | digit(hex[i + 1]));
    return true;
}

std::optional<SManifestSource> ReadSource(const JsonObject& entry) {
    if (!entry.is_object())
        return std::nullopt;
    SManifestSource source;
    const JsonObject* pFile = Member(entry, "file");
    const JsonObject* pHex = Member(entry, "file_hex");
    const JsonObject* pRange = Member(entry, "range");
    if (!pFile || !pFile->is_string() || !pRange || !pRange->is_object())
        return std::nullopt;
    source.path = pFile->get<std::string>();
    if (pHex && (!pHex->is_string() || !FromHex(pHex->get<std::string>(), &source.path)))
        return std::nullopt;
    if (source.path.empty() || !TakeCount(entry, "size", &source.llSize) ||
        !TakeSha(entry, "sha256", &source.sha256) ||
        !TakeCount(*pRange, "begin", &source.llBegin) ||
        !TakeCount(*pRange, "end", &source.llEnd) || source.llEnd < source.llBegin ||
        !TakeSha(*pRange, "sha256", &source.rangeSha256))
        return std::nullopt;
    return source;
}

} // namespace

bool ReadManifest(const std::string& text, SManifest* pManifest, std::string* pError) {
    const JsonObject m = JsonObject::parse(text, nullptr, false);
    const JsonObject* pKind = m.is_object() ? Member(m, "manifest") : nullptr;
    if (!pKind || *pKind != kManifestKind) {
        *pError = "is no export manifest";
        return false;
    }
    const JsonObject* pOutput = Member(m, "output");
    const JsonObject* pSources = Member(m, "sources");
    SManifest manifest;
    if (!pOutput || !pOutput->is_object() || !TakeCount(*pOutput, "size", &manifest.llOutputSize) ||
        !TakeSha(*pOutput, "sha256", &manifest.outputSha256)) {
        *pError = "names no output with its size and hash";
        return false;
    }
    if (!pSources || !pSources->is_array()) {
        *pError = "lists no sources";
        return false;
    }
    for (const JsonObject& entry : *pSources)
        manifest.sources.push_back(ReadSource(entry));
    *pManifest = std::move(manifest);
    return true;
}
