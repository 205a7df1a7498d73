/*
 * Builds one line of JSON by appending to a single string: the file path first, then the tag
 * fields, then the audio fields. The field helpers write their own leading comma, so the object
 * must already hold a member when they are called. Text goes through one escaping routine, while
 * numbers are written bare.
 */
#pragma once
// The record the TagLib peer prints for one file: the common fields and the
// audio properties read through TagLib's FileRef, as one JSON line. Shared by
// bench/peers/taglib_read.cpp and bench/bench_read.cpp.
#include <fileref.h>
#include <tag.h>
#include <tstring.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace taglibpeer {

inline void appendQuoted(std::string &out, const TagLib::String &text)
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
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
            // pass the test and be escaped instead of copied through.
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

inline void appendField(std::string &out, const char *name, const TagLib::String &value)
{
    out += ",\"";
    out += name;
    out += "\":";
    appendQuoted(out, value);
}

// Takes the unsigned year and track as well as the int audio values; a year of 0 is printed, not
// dropped.
inline void appendField(std::string &out, const char *name, long long value)
{
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

// The JSON line of one file; empty when TagLib cannot read it.
inline std::string TagLibRecordLine(const std::filesystem::path &path)
{
    const TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return std::string();
    std::string line = "{\"file\":";
    appendQuoted(line, TagLib::String(path.string(), TagLib::String::UTF8));
    // Without a tag these fields are left out, yet the line still closes as a whole object.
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
    return line;
}

} // namespace taglibpeer
