#include "text/wtf8.h"

namespace korvani::wtf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t value)
{
    return value >= 0xD800 && value <= 0xDBFF;
}

bool isLowSurrogate(char32_t value)
{
    return value >= 0xDC00 && value <= 0xDFFF;
}

bool isSurrogate(char32_t value)
{
    return value >= 0xD800 && value <= 0xDFFF;
}

// The sequence at the front of some bytes: its value, or none when it is broken, and the bytes it
// spans. A broken one spans the longest start of a valid sequence, or else its first byte.
struct Sequence
{
    std::optional<char32_t> value;
    std::size_t length;
};

Sequence firstSequence(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The range of the second byte; every later one lies in 80..BF. Where strict UTF-8 allows
    // only 80..9F after ED, WTF-8 also takes A0..BF: those are the surrogates.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) {
            return {std::nullopt, i};
        }
        const auto next = static_cast<unsigned char>(bytes[i]);
        if (next < low || next > high) {
            return {std::nullopt, i};
        }
        value = (value << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {value, length};
}

void appendUnits(std::u16string &units, char32_t value)
{
    if (value < 0x10000) {
        units.push_back(static_cast<char16_t>(value));
        return;
    }
    value -= 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
}

void appendBytes(std::string &bytes, char32_t value)
{
    auto put = [&bytes](char32_t byte) { bytes.push_back(static_cast<char>(byte)); };
    if (value < 0x80) {
        put(value);
    } else if (value < 0x800) {
        put(0xC0 | (value >> 6));
        put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    }
}

// Calls \p take with each code point of \p units, a pair joined into one, a lone surrogate as
// its own value.
template <class Take> void forEachCodePoint(std::u16string_view units, Take take)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t value = units[i];
        if (isHighSurrogate(value) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        take(value);
    }
}

} // namespace

std::string fromUtf16(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size());
    forEachCodePoint(units, [&bytes](char32_t value) { appendBytes(bytes, value); });
    return bytes;
}

std::string utf8FromUtf16(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size());
    forEachCodePoint(units, [&bytes](char32_t value) {
        appendBytes(bytes, isSurrogate(value) ? kReplacement : value);
    });
    return bytes;
}

std::optional<std::u16string> toUtf16(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    bool afterHighSurrogate = false;
    while (!bytes.empty()) {
        const Sequence sequence = firstSequence(bytes);
        if (!sequence.value || (afterHighSurrogate && isLowSurrogate(*sequence.value))) {
            return std::nullopt;
        }
        afterHighSurrogate = isHighSurrogate(*sequence.value);
        appendUnits(units, *sequence.value);
        bytes.remove_prefix(sequence.length);
    }
    return units;
}

std::u16string toShownUtf16(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = firstSequence(bytes);
        appendUnits(units, sequence.value && !isSurrogate(*sequence.value) ? *sequence.value
                                                                           : kReplacement);
        bytes.remove_prefix(sequence.length);
    }
    return units;
}

} // namespace korvani::wtf8
