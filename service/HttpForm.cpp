/*
 * Turns the text of an HTTP request into form fields and makes untrusted text printable for logs.
 * Query strings and multipart bodies both become lists of name and value pairs in the order they
 * arrive, and FindField reads those lists, including the header parameters that multipart parsing
 * itself depends on. DecodeContent undoes a gzip or deflate content encoding in place, so it has
 * to run before a compressed body is parsed. The functions share no state; malformed multipart or
 * compressed input is reported through the return value, while malformed percent escapes are kept
 * as text.
 */
#include "service/HttpForm.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace service {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, since this form of std::equal reads as many characters
    // from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because tolower is undefined for negative values, which a plain
               // char above 0x7f can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in one pass and never rescans its output, so "%2B" yields a literal plus sign and not a
// space. An escape that is cut short or not hexadecimal stays as it is: "100%" comes back
// unchanged.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The parameters after a header value's first ';' (RFC 7231 / 6266):
// token or quoted-string values, a ';' inside quotes belonging to the value.
TFormFields headerParameters(std::string_view value)
{
    // For example, form-data; Name="a;b" gives the single pair (name, a;b).
    TFormFields parameters;
    size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        ++at;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        const size_t equals = value.find('=', at);
        const size_t nextSemicolon = value.find(';', at);
        // A parameter without '=' before the next ';' is skipped; with no further ';' the position
        // becomes npos and ends the loop.
        if (equals == std::string_view::npos || (nextSemicolon != std::string_view::npos && nextSemicolon < equals)) {
            at = nextSemicolon;
            continue;
        }
        std::string name(trimmed(value.substr(at, equals - at)));
        // Names are lowercased here because FindField compares exactly, and its callers ask for
        // "boundary" and "name".
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        size_t i = equals + 1;
        std::string parameterValue;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                parameterValue += value[i];
            }
            // The search starts at the closing quote, so semicolons inside the value are not taken
            // for separators. Without a closing quote the value runs to the end and the loop
            // stops.
            at = value.find(';', i);
        } else {
            at = value.find(';', i);
            parameterValue = std::string(trimmed(value.substr(i, at == std::string_view::npos ? at : at - i)));
        }
        parameters.emplace_back(std::move(name), std::move(parameterValue));
    }
    return parameters;
}

// The name a part's headers give it; empty when it has none.
std::string partName(std::string_view headers)
{
    size_t lineStart = 0;
    while (lineStart < headers.size()) {
        size_t lineEnd = headers.find("\r\n", lineStart);
        // The last header line arrives without its line end, which the caller counts as part of
        // the blank-line separator.
        if (lineEnd == std::string_view::npos)
            lineEnd = headers.size();
        const std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        // The first Content-Disposition line decides: if it is not form-data or carries no name,
        // later lines are not consulted.
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), "Content-Disposition")) {
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (!equalsIgnoringCase(trimmed(value.substr(0, value.find(';'))), "form-data"))
                return std::string();
            const TFormFields parameters = headerParameters(value);
            const std::string *name = FindField(parameters, "name");
            return name ? *name : std::string();
        }
        lineStart = lineEnd + 2;
    }
    return std::string();
}

} // namespace

// Empty pairs are skipped, a name without '=' gets an empty value, and duplicates are kept. So
// "a=1&b&&c=%41+x" gives (a, 1), (b, empty) and (c, "A x").
TFormFields ParseQueryString(std::string_view text)
{
    TFormFields fields;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its name or
        // value.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        fields.emplace_back(percentDecoded(pair.substr(0, equals)),
                            equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1)));
    }
    return fields;
}

// Answers nullopt for another content type, an unusable boundary or broken framing, dropping parts
// already read; a body must reach its closing delimiter to count. Values are copied as raw bytes,
// without percent decoding.
std::optional<TFormFields> ParseMultipart(std::string_view contentType, std::string_view body)
{
    if (!equalsIgnoringCase(trimmed(contentType.substr(0, contentType.find(';'))), "multipart/form-data"))
        return std::nullopt;
    const TFormFields parameters = headerParameters(contentType);
    const std::string *boundary = FindField(parameters, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200)
        return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    // The line end before a delimiter belongs to the delimiter, so it is not part of the preceding
    // content.
    const std::string innerDelimiter = "\r\n" + delimiter;

    // The first delimiter opens the body or follows a preamble's line end.
    size_t at = body.substr(0, delimiter.size()) == delimiter ? 0 : body.find(innerDelimiter);
    if (at == std::string_view::npos)
        return std::nullopt;
    // The first byte tells which form matched: the inner delimiter starts with '\r', the bare one
    // with '-'.
    at += body[at] == '\r' ? innerDelimiter.size() : delimiter.size();

    TFormFields fields;
    for (;;) {
        if (body.substr(at, 2) == "--")
            return fields;   // the closing delimiter
        // Spaces and tabs may pad a delimiter line; anything else before the line end means the
        // text only began like the boundary, and the body is refused.
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at;
        if (body.substr(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        // A blank line straight after the delimiter means a part without headers: only its 2 bytes
        // are skipped instead of 4, and the field gets an empty name.
        const size_t headersEnd = body.substr(at, 2) == "\r\n" ? at : body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos)
            return std::nullopt;
        const std::string_view headers = body.substr(at, headersEnd - at);
        const size_t contentStart = headersEnd + (headersEnd == at ? 2 : 4);
        const size_t contentEnd = body.find(innerDelimiter, contentStart);
        if (contentEnd == std::string_view::npos)
            return std::nullopt;
        fields.emplace_back(partName(headers), std::string(body.substr(contentStart, contentEnd - contentStart)));
        at = contentEnd + innerDelimiter.size();
    }
}

// Answers the first field of that exact, case-sensitive name, or null. The pointer refers into the
// list, so it holds only while the list lives unchanged.
const std::string *FindField(const TFormFields &fields, std::string_view name)
{
    for (const auto &[fieldName, value] : fields)
        if (fieldName == name)
            return &value;
    return nullptr;
}

// Replaces body by its decoded form only on Done; on every other result body keeps its original
// bytes. A size of exactly maxBytes is accepted.
TDecodeResult DecodeContent(std::string_view encoding, std::string &body, size_t maxBytes)
{
    encoding = trimmed(encoding);
    int windowBits = 0;
    if (encoding.empty() || equalsIgnoringCase(encoding, "identity"))
        return body.size() > maxBytes ? TDecodeResult::TooLarge : TDecodeResult::Done;
    // Adding 16 to the window bits makes zlib expect a gzip wrapper; the plain value expects a
    // zlib wrapper.
    if (equalsIgnoringCase(encoding, "gzip") || equalsIgnoringCase(encoding, "x-gzip"))
        windowBits = 16 + MAX_WBITS;
    else if (equalsIgnoringCase(encoding, "deflate"))
        windowBits = MAX_WBITS;
    else
        return TDecodeResult::Unsupported;

    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return TDecodeResult::Damaged;
    std::string decoded;
    stream.next_in = reinterpret_cast<Bytef *>(body.data());
    stream.avail_in = uInt(body.size());
    char chunk[16384];
    int status = Z_OK;
    TDecodeResult result = TDecodeResult::Done;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - stream.avail_out;
        // Input that runs out before the end of the stream counts as damaged, which also keeps the
        // loop from spinning without progress.
        if ((status != Z_OK && status != Z_STREAM_END) || (status == Z_OK && produced == 0 && stream.avail_in == 0)) {
            result = TDecodeResult::Damaged;
            break;
        }
        // Checked before appending, so a small body that inflates enormously costs at most one
        // extra chunk beyond the bound.
        if (decoded.size() + produced > maxBytes) {
            result = TDecodeResult::TooLarge;
            break;
        }
        decoded.append(chunk, produced);
    }
    // Bytes after the end of the stream are not part of any body we take.
    if (result == TDecodeResult::Done && stream.avail_in != 0)
        result = TDecodeResult::Damaged;
    // Failures leave the loop by break rather than return so that zlib's state is released here on
    // each path.
    inflateEnd(&stream);
    if (result == TDecodeResult::Done)
        body.swap(decoded);
    return result;
}

// Spaces, control bytes, bytes from 0x7f up and the backslash become \x escapes, so text cannot
// start a new log line or imitate an escape: "a b" gives a\x20b. maxBytes limits the input bytes,
// and each may take four characters of output.
std::string LogSafe(std::string_view text, size_t maxBytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c > 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    if (text.size() > maxBytes)
        out += "...";
    return out;
}

} // namespace service
