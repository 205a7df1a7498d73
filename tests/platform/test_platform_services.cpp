#include "platform/unPlatform.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace testsupport;

TEST(CodePages, AnsiBothWaysAndOem)
{
    // Every defined Windows-1252 byte survives a round trip.
    QByteArray all;
    for (int b = 1; b < 256; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            continue;
        all.append(char(b));
    }
    EXPECT_EQ(platform::ToAnsi(platform::FromAnsi(all)), all);
    EXPECT_EQ(platform::FromAnsi("\x80\x99\xE4"), QString::fromUtf8("\xE2\x82\xAC\xE2\x84\xA2\xC3\xA4"));
    EXPECT_EQ(platform::ToAnsi(QString::fromUtf8("\xE4\xB8\xAD\xF0\x9F\x8E\xB5")), QByteArray("???"));
    // Code page 437: box drawing and umlauts from console programs.
    EXPECT_EQ(platform::FromOem("\x81\xC4\xB3"), QString::fromUtf8("\xC3\xBC\xE2\x94\x80\xE2\x94\x82"));
}

TEST(DataProtection, SecretsRoundTripAndAreNeverClearText)
{
    ScratchDir dir;
    const QByteArray secret("proxy-p\xC3\xA4ssw0rd");
    const QByteArray sealed = platform::ProtectData(secret);
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains(secret));
    EXPECT_NE(platform::ProtectData(secret), sealed);   // a fresh nonce each time
    EXPECT_EQ(platform::UnprotectData(sealed), secret);

    // The key file is the user's alone.
    const QString key = dir.path(QStringLiteral("secret.key"));
    ASSERT_TRUE(QFile::exists(key));
    EXPECT_EQ(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    QByteArray tampered = sealed;
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 1);
    EXPECT_FALSE(platform::UnprotectData(tampered).has_value());
    EXPECT_FALSE(platform::UnprotectData(secret).has_value());   // a plain value is not protected data
    EXPECT_FALSE(platform::UnprotectData(QByteArray()).has_value());

    // Another user's key (another key file) cannot open it.
    ScratchDir other;
    EXPECT_FALSE(platform::UnprotectData(sealed).has_value());
}

TEST(MachineFacts, VolumeSerialIsStable)
{
    EXPECT_EQ(platform::SystemVolumeSerial(), platform::SystemVolumeSerial());
}
