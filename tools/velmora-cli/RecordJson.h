#pragma once
// The common record of one parser as a JSON object, as the command-line tool
// prints it: the cleaned text fields, the audio properties and the sizes.
#include <QJsonObject>

class TCustomAudioParser;

QJsonObject ParserRecordToJson(TCustomAudioParser &parser);
