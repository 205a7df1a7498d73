#pragma once
// Reading the code text that identification requests carry (URL-safe or
// standard base64 of a zlib stream of hexadecimal text: all times, then all
// hashes, five digits each) back into codes, with hard bounds on every size.
#include "identify/unEPCodegenerator.h"

#include <QByteArray>
#include <QString>

namespace service {

// Largest hexadecimal text a query may inflate to: 100,000 codes, several
// minutes of audio, far beyond the one analysis window a client sends.
constexpr qsizetype MaxCodeTextBytes = 1000000;

// Decodes the code text into codes; answers false with a reason when it is
// not base64, does not inflate, inflates beyond the bound or is not the
// hexadecimal layout.
bool DecodeCodeText(const QByteArray &codeText, TCodes &codes, QString *error);

// The code text of codes (the generator's own writer), for tools and tests.
QByteArray EncodeCodeText(const TCodes &codes);

// True for the hashes of interval pairs (0, 0): the padding codes every song
// has in every band. They tell songs apart by nothing and are left out.
bool IsPaddingHash(uint32_t hash);

} // namespace service
