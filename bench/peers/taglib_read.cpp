// The peer of `velmora-cli read` in bench/compare_read.sh: a small program on
// TagLib's public API that reads the common fields and audio properties of
// every file under the folders named on its command line (recursively, in
// sorted order) and prints one JSON line per file it can read.
#include <fileref.h>
#include <tag.h>
#include <tstring.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void appendQuoted(std::string &out, const TagLib::String &text)
{
    const std::string utf8 = text.to8Bit(true);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendField(std::string &out, const char *name, const TagLib::String &value)
{
    out += ",\"";
    out += name;
    out += "\":";
    appendQuoted(out, value);
}

void appendField(std::string &out, const char *name, long long value)
{
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

void printRecord(const fs::path &path)
{
    const TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return;
    std::string line = "{\"file\":";
    appendQuoted(line, TagLib::String(path.string(), TagLib::String::UTF8));
    if (const TagLib::Tag *tag = ref.tag()) {
        appendField(line, "title", tag->title());
        appendField(line, "artist", tag->artist());
        appendField(line, "album", tag->album());
        appendField(line, "year", tag->year());
        appendField(line, "track", tag->track());
        appendField(line, "genre", tag->genre());
        appendField(line, "comment", tag->comment());
    }
    if (const TagLib::AudioProperties *audio = ref.audioProperties()) {
        appendField(line, "length", audio->lengthInSeconds());
        appendField(line, "bitrate", audio->bitrate());
        appendField(line, "samplerate", audio->sampleRate());
        appendField(line, "channels", audio->channels());
    }
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

std::vector<fs::path> filesUnder(const fs::path &root)
{
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
        files.push_back(root);
        return files;
    }
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: taglib_read FILE|FOLDER...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        for (const fs::path &file : filesUnder(argv[i]))
            printRecord(file);
    }
    return 0;
}
