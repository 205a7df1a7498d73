/*
 * Feeds fixed input to the text, list, picture and processor helpers and compares the results.
 * FormatSize follows the process-wide default QLocale, so its tests set that locale first and put
 * the C locale back or leave it in place. Pictures are encoded in memory by Qt and then go through
 * conversion, size reading and format detection. Where a result is random or depends on the
 * machine, only its form or limits are checked.
 */
#include "util/unStringUtils.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(FormatSize, PlainUpTo1024ThenUnitsWithTwoDecimals)
{
    QLocale::setDefault(QLocale::c());
    const QString kb = QStringLiteral("KB"), mb = QStringLiteral("MB"), gb = QStringLiteral("GB");
    // A larger unit starts only above 1024 of the smaller one. 1025 bytes are 1.0009 KB and print
    // as "1.00 KB", while 1048577 + 524288 = 1572865 bytes are just over 1.5 MB. The last row is 3
    // * 2^20 = 3145728 GB.
    const struct { int64_t bytes; const char *text; } cases[] = {
        {0, "0"},
        {1024, "1024"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},          // exactly 1024 KB is not above 1024
        {1048577 + 1024 * 512, "1.50 MB"},
        {int64_t(5) << 30, "5.00 GB"},
        {int64_t(3) << 50, "3145728.00 GB"},  // never beyond the GB unit
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUserStringUtils::FormatSize(c.bytes, kb, mb, gb), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(FormatSize, UsesTheLocaleDecimalSeparatorOnly)
{
    // German writes a decimal comma and would group thousands with a dot, so 1024 KB shows both
    // effects. The MB and GB texts can be empty because neither value goes above 1024 KB.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(TUserStringUtils::FormatSize(1536, QStringLiteral("KB"), QString(), QString()), QStringLiteral("1,50 KB"));
    // No thousands separators in any locale.
    EXPECT_EQ(TUserStringUtils::FormatSize(1048576, QStringLiteral("KB"), QString(), QString()), QStringLiteral("1024,00 KB"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TUserStringUtils::FormatSize(1048576, QStringLiteral("Kb"), QString(), QString()), QStringLiteral("1024.00 Kb"));
    QLocale::setDefault(QLocale::c());
}

TEST(TimeTexts, SecondsToTextAndBack)
{
    // Hours appear only from 3600 seconds on, and the leading part is not padded: 3725 = 1 * 3600
    // + 2 * 60 + 5 gives "1:02:05". Each text must also parse back to the same number.
    const struct { int64_t seconds; const char *text; } cases[] = {
        {0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TUserStringUtils::SecondsToText(c.seconds), QString::fromLatin1(c.text));
        EXPECT_EQ(TUserStringUtils::ParseTimeText(QString::fromLatin1(c.text)), c.seconds);
    }
    // A part that is not a number counts as zero and does not spoil the rest, so only the 10
    // seconds remain.
    EXPECT_EQ(TUserStringUtils::ParseTimeText(QStringLiteral("x:10")), 10);
    EXPECT_EQ(TUserStringUtils::ParseTimeText(QStringLiteral("")), 0);
    EXPECT_EQ(TUserStringUtils::ParseTimeText(QStringLiteral("2.03.04"), QLatin1Char('.')), 2 * 3600 + 3 * 60 + 4);
}

TEST(StripMarkers, RemovesMarkersAloneOrOnlyInPairs)
{
    using U = TUserStringUtils;
    // Outer blanks must go before the markers are looked for, since otherwise the quote would not
    // be the first character. With true as the last argument a lone marker stays; with false it is
    // removed on its own.
    EXPECT_EQ(U::StripMarkers(QStringLiteral("  \"quoted\" "), QStringLiteral("\""), QStringLiteral("\""), true), QStringLiteral("quoted"));
    EXPECT_EQ(U::StripMarkers(QStringLiteral("\"open"), QStringLiteral("\""), QStringLiteral("\""), true), QStringLiteral("\"open"));
    EXPECT_EQ(U::StripMarkers(QStringLiteral("\"open"), QStringLiteral("\""), QStringLiteral("\""), false), QStringLiteral("open"));
    EXPECT_EQ(U::StripMarkers(QStringLiteral("(x)"), QStringLiteral("("), QStringLiteral(")"), false), QStringLiteral("x"));
}

TEST(SmallHelpers, CompareRandomGuidDigits)
{
    using U = TUserStringUtils;
    // The sign is the reverse of the usual compare: 1 means the second value is larger. Used as a
    // sort order, this puts larger values first.
    EXPECT_EQ(U::CompareInt64(1, 2), 1);
    EXPECT_EQ(U::CompareInt64(2, 1), -1);
    EXPECT_EQ(U::CompareInt64(7, 7), 0);
    const QString r = U::RandomText(7);
    EXPECT_EQ(r.size(), 7);
    EXPECT_TRUE(r.contains(QRegularExpression(QStringLiteral("^[0-9A-F]{7}$"))));
    // Twelve hex digits allow 16^12 = 2^48 texts, so two equal random draws are very unlikely.
    EXPECT_NE(U::RandomText(12), U::RandomText(12));
    // 32 hex digits and 4 hyphens make 36; surrounding braces would make it 38.
    EXPECT_EQ(U::NewGuidText().size(), 36);
    EXPECT_TRUE(U::IsDigit(QLatin1Char('0')));
    EXPECT_FALSE(U::IsDigit(QLatin1Char('a')));
    EXPECT_EQ(U::IfThen(true, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    // Text outside the ANSI code page becomes '?'.
    EXPECT_EQ(U::StringToStream(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD")), QByteArray("caf\xE9 \x80 ?"));
}

TEST(UniqueLists, RefuseDuplicatesOnlyWhenAsked)
{
    // By default texts that differ only in case are duplicates. A refused text returns -1 and
    // takes no place, so "Pop" still gets index 1.
    TUniqueStringList ignore;
    EXPECT_EQ(ignore.Add(QStringLiteral("Rock")), 0);
    EXPECT_EQ(ignore.Add(QStringLiteral("rock")), -1);
    EXPECT_EQ(ignore.Add(QStringLiteral("Pop")), 1);
    EXPECT_EQ(ignore.Count(), 2);

    TUniqueStringList accept(TUniqueStringList::Duplicates::Accept);
    EXPECT_EQ(accept.Add(QStringLiteral("a")), 0);
    EXPECT_EQ(accept.Add(QStringLiteral("a")), 1);

    TUniqueIntegerList ints;
    // The value needs more than 32 bits: cut down to an int it would become 5, which the read-back
    // below would reveal. Adding it again returns its existing index 0, not -1 as the string list
    // does.
    const int64_t big = (int64_t(1) << 40) + 5;
    EXPECT_EQ(ints.AddUnique(big), 0);
    EXPECT_EQ(ints.AddUnique(-3), 1);
    EXPECT_EQ(ints.AddUnique(big), 0);
    EXPECT_EQ(ints[0], big);
    EXPECT_EQ(ints[1], -3);
    EXPECT_EQ(ints.IndexOf(42), -1);
}

TEST(Images, ConvertSizeAndEncoders)
{
    // Unequal sides make swapped width and height show up in the size check.
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    // Only the sign matters: an index of 0 or more means an encoder was found, -1 means there is
    // none.
    EXPECT_GE(TUserStringUtils::GetEncoderClsid(QStringLiteral("image/bmp")), 0);
    EXPECT_GE(TUserStringUtils::GetEncoderClsid(QStringLiteral("image/jpeg")), 0);
    EXPECT_EQ(TUserStringUtils::GetEncoderClsid(QStringLiteral("image/x-nothing")), -1);

    const QByteArray bmp = TUserStringUtils::ConvertImageStream(png, QStringLiteral("image/bmp"));
    // BMP data starts with "BM" and JPEG data with FF D8, so the first bytes prove a real
    // conversion and not a copy of the PNG.
    ASSERT_TRUE(bmp.startsWith("BM"));
    EXPECT_EQ(TUserStringUtils::GetImageSize(bmp), QSize(5, 3));
    const QByteArray jpeg = TUserStringUtils::ConvertImageStream(png, QStringLiteral("image/jpeg"), 90);
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));

    // Empty, undecodable and missing input all end in an empty result.
    EXPECT_TRUE(TUserStringUtils::ConvertImageStream(QByteArray(), QStringLiteral("image/bmp")).isEmpty());
    EXPECT_TRUE(TUserStringUtils::ConvertImageStream("not a picture", QStringLiteral("image/bmp")).isEmpty());
    // The failure value is 0 by 0, which differs from a default QSize of -1 by -1.
    EXPECT_EQ(TUserStringUtils::GetImageSize(QByteArray()), QSize(0, 0));
    EXPECT_TRUE(TUserStringUtils::ConvertImageFile(QStringLiteral("/nonexistent/x.png"), QStringLiteral("image/bmp")).isEmpty());
}

// The extension of a picture's format comes from the pictures Qt itself
// encodes, and from the first bytes alone: a name or MIME text says nothing.
TEST(Images, PictureExtensionFromTheBytes)
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Which writers exist depends on the installed Qt plugins, so a format that cannot be saved is
    // skipped and does not fail the test.
    for (const char *format : {"PNG", "JPEG", "BMP", "GIF", "TIFF", "WEBP"}) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, format))
            continue;   // no writer for it here
        const QString expected = QString::fromLatin1(format).toLower().replace(QLatin1String("jpeg"), QLatin1String("jpg"));
        EXPECT_EQ(TUserStringUtils::PictureExtension(encoded), expected) << format;
    }
    // Rows with NUL bytes pass an explicit length, as a plain C string would end at the first NUL
    // and leave just "MM". RIFF is a container shared with WAV sound, so the "WEBP" at offset 8
    // has to be checked as well.
    const struct {
        QByteArray bytes;
        const char *extension;
    } cases[] = {
        {QByteArray("GIF87a..."), "gif"},
        {QByteArray("MM\0*rest", 8), "tiff"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), ""},   // a sound, not a picture
        {QByteArray("\xFF\xD8"), ""},                          // too short for a JPEG start
        {QByteArray("image/jpeg"), ""},
        {QByteArray(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUserStringUtils::PictureExtension(c.bytes), QString::fromLatin1(c.extension)) << c.bytes.toHex().constData();
}

TEST(CpuInfo, NamesTheProcessor)
{
    // The values differ between machines, so only limits are tested. The name must be present,
    // while the vendor may be empty and has at most 12 characters, the length of a CPUID vendor
    // text.
    const TCpuInfo info = TUserStringUtils::GetCpuInfo();
    EXPECT_FALSE(info.Name.isEmpty());
    EXPECT_LE(info.Name.size(), 128);
    EXPECT_LE(info.Vendor.size(), 12);
}
