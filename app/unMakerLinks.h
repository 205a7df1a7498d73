#pragma once
// Addresses of the maker's pages and programs, kept as settings in the
// sub-key "Links" of the program key. Nothing here is built in: a button
// or window whose target is not set is not offered.
#include <QString>

struct TMakerLinks {
    QString WebAddress;                 // "WebAddress": the maker's site
    QString TagEditorPath;              // "TagEditorPath": the separate tag editor
    QString TagEditorDownloadAddress;   // "TagEditorDownloadAddress"
    QString PromoAddress[5];            // "PromoAddress1" .. "PromoAddress5"
    QString PromoWindowText;            // "PromoWindowText": shown at closing
    QString PromoWindowAddress;         // "PromoWindowAddress"
    bool PromoWindowShowAgain = true;   // "PromoWindowShowAgain"

    static TMakerLinks Read(const QString &keyPath);
    static bool WriteShowAgain(const QString &keyPath, bool showAgain);
};
