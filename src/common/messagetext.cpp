/*
 * Copies the message in one pass; the result never outgrows the input, so one reserve is enough.
 */
#include "common/messagetext.h"

namespace korvani {

std::string messageWithLineFeeds(std::string_view message)
{
    std::string text;
    text.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '\r') {
            text.push_back(message[i]);
            continue;
        }
        text.push_back('\n');
        // Skips the LF of a pair: "a\r\nb" gets one break, "a\r\rb" two.
        if (i + 1 < message.size() && message[i + 1] == '\n') {
            ++i;
        }
    }
    return text;
}

} // namespace korvani
