#pragma once
// The common record of one parser as the command-line tool prints it: the
// cleaned text fields, the audio properties and the sizes.
#include <QByteArray>
#include <QJsonObject>

#include <string>

class TCustomAudioParser;

QJsonObject ParserRecordToJson(TCustomAudioParser &parser);

// The same record as one element of an indented JSON array: exactly the
// bytes QJsonDocument(QJsonArray{ParserRecordToJson(parser)}) gives for it,
// four spaces in, without the separator that follows it. A reader prints
// records one by one with it instead of gathering a document.
QByteArray ParserRecordText(TCustomAudioParser &parser);
// The same bytes appended to `out`: a reader of many files keeps one buffer
// for all of them instead of allocating a record's worth for each.
void AppendParserRecordText(TCustomAudioParser &parser, std::string &out);
