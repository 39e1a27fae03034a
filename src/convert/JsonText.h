// JsonText: the pieces of JSON text that the glTF writer and `inspect --json` print — quoted
// strings (escaped, always valid UTF-8) and numbers.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string literal with its quotes. Quotes, backslashes and control characters
// are escaped; bytes that do not form valid UTF-8 become U+FFFD, so that the result is valid
// JSON whatever the bytes of a name were.
std::string JsonString(std::string_view text);

// A number in the shortest form that reads back to the same float (`single`) or double; JSON
// has no infinities or NaN, so those are written as null.
std::string JsonNumber(double value, bool single = false);
