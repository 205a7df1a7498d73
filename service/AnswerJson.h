#pragma once
// The identification answer, written for the client's text scanner: every
// key followed by a colon and exactly one space, the status first, each
// song's track list inside the song, numbers followed by a comma, and no
// value holding a character the scanner cannot read back (see ScannerSafe).
// The bytes are UTF-8.
#include "service/CatalogService.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace service {

// Echo Nest status codes the answers use.
enum TStatusCode { StatusSuccess = 0, StatusBadKey = 1, StatusMissingParameter = 4, StatusBadParameter = 5,
                   StatusServerError = -1 };

// The scanner takes a value up to the next double quote, does not undo
// escapes and ends a list at the first "]": such characters are sent as
// their typographic or full-width look-alikes, control characters as spaces.
QString ScannerSafe(const QString &text);

// imageBase: "http://host:port" the client reached; covers are at imageBase/images/<song id>.
QByteArray SuccessAnswer(const std::vector<TSongAnswer> &songs, const QString &imageBase);
QByteArray ErrorAnswer(TStatusCode code, const QString &message);

} // namespace service
