#pragma once
// Base64 (RFC 4648) of a byte block, optionally with the URL-safe alphabet.
#include <QByteArray>
#include <QString>

QString EncodeBase64(const QByteArray &bytes, bool UrlSafe);
