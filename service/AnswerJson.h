#pragma once
// The identification answer in the Echo Nest layout, written by a JSON
// writer: every title, artist and album goes out as it is stored (quotes,
// brackets, backslashes, control and non-BMP characters escaped the JSON
// way). The bytes are UTF-8.
#include "service/CatalogService.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace service {

// Echo Nest status codes the answers use.
enum TStatusCode { StatusSuccess = 0, StatusBadKey = 1, StatusMissingParameter = 4, StatusBadParameter = 5,
                   StatusServerError = -1 };

// imageBase: "http://host:port" the client reached; covers are at imageBase/images/<song id>.
QByteArray SuccessAnswer(const std::vector<TSongAnswer> &songs, const QString &imageBase);
QByteArray ErrorAnswer(TStatusCode code, const QString &message);

} // namespace service
