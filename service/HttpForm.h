#pragma once
// The pieces of an HTTP request the identification routes read, taken apart
// without the server: the parameters of a query string or of an
// application/x-www-form-urlencoded body, the fields of a
// multipart/form-data body, a body's Content-Encoding undone within a bound,
// and request text made safe for a log line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

using TFormFields = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=%41+c": names and values percent-decoded, '+' as a space.
TFormFields ParseQueryString(std::string_view text);

// The parts of a multipart/form-data body, by the name in each part's
// Content-Disposition; nullopt when the body does not follow the layout
// (no boundary in the content type, no closing delimiter, a part without
// its blank line).
std::optional<TFormFields> ParseMultipart(std::string_view contentType, std::string_view body);

// The value of the first field of that name, if any.
const std::string *FindField(const TFormFields &fields, std::string_view name);

enum class TDecodeResult { Done, TooLarge, Damaged, Unsupported };

// Undoes the body's Content-Encoding ("", "identity", "gzip", "x-gzip",
// "deflate") in place; a decoded body above maxBytes is refused as soon as
// it grows past the bound, so a small bomb never takes more memory.
TDecodeResult DecodeContent(std::string_view encoding, std::string &body, size_t maxBytes);

// Request text for a log line: printable ASCII stays, every other byte
// (line ends, controls, bytes above 0x7e) and the backslash are written as
// \xNN, and at most maxBytes of the input are shown.
std::string LogSafe(std::string_view text, size_t maxBytes = 200);

} // namespace service
