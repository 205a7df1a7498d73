/*
 * Encrypts secrets with libsodium's secretbox under a key kept for the user, and derives a volume
 * id from statvfs. ProtectData() and UnprotectData() both call userKey(), which tries the desktop
 * secret store first, when that is built in, and then a key file; either source makes a key when
 * it has none. An empty key stands for failure throughout. Data protected with the key of one
 * source does not open with that of the other.
 */
#include "platform/unPlatform.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <sodium.h>
#include <sys/statvfs.h>

#ifdef VELMORA_HAVE_LIBSECRET
#include "platform/unModules.h"
#include "platform/unSecretStoreModule.h"
#endif

namespace platform {

namespace {

// Protected data: magic, nonce, then the secretbox (MAC + cipher text).
const QByteArray kMagic("VMP1");

QString keyFilePath()
{
    const QString override = qEnvironmentVariable("VELMORA_KEY_FILE");
    if (!override.isEmpty())
        return override;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velmora/secret.key");
}

#ifdef VELMORA_HAVE_LIBSECRET
// The desktop secret store's client, loaded with its libraries on first use.
const TSecretStoreModule *secretStore()
{
    using Entry = const TSecretStoreModule *(*)();
    // Looked up once per process. A failed lookup is kept as well, so later calls answer nullptr
    // without another try.
    static const auto entry = reinterpret_cast<Entry>(ModuleSymbol("secretstore", VELMORA_SECRET_STORE_ENTRY));
    return entry ? entry() : nullptr;
}

// The key kept by the desktop secret store, when one answers on the
// session bus. Made and stored on first use.
QByteArray keyFromSecretStore()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsEmpty("VELMORA_KEY_FILE"))
        return QByteArray();
    const TSecretStoreModule *store = secretStore();
    QByteArray stored;
    bool found = false;
    // A failed lookup must stay apart from "nothing found": only the latter may lead to a new key,
    // or a store that is briefly unreachable could have its key replaced.
    if (!store || !store->Lookup("settings", &stored, &found))
        return QByteArray();
    if (found) {
        const QByteArray key = QByteArray::fromBase64(stored);
        // A stored key of the wrong length is left as it is, and userKey() goes on to the key
        // file.
        return key.size() == crypto_secretbox_KEYBYTES ? key : QByteArray();
    }
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    // A key that could not be stored is not used, since nothing protected with it could be opened
    // later.
    if (!store->Store("settings", "Velmora settings key", key.toBase64()))
        return QByteArray();
    return key;
}
#endif

// The key in a file that only the user can read, made on first use.
QByteArray keyFromFile()
{
    const QString path = keyFilePath();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        // Asks for one byte more than a key holds, to notice files that are too long: 32 bytes are
        // accepted, while a longer file yields 33 and is refused.
        const QByteArray key = existing.read(crypto_secretbox_KEYBYTES + 1);
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        return QByteArray();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    QFile file(path);
    // Exclusive create: a concurrent first use keeps whichever key won.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        QFile again(path);
        if (again.open(QIODevice::ReadOnly)) {
            const QByteArray other = again.read(crypto_secretbox_KEYBYTES + 1);
            if (other.size() == crypto_secretbox_KEYBYTES)
                return other;
        }
        return QByteArray();
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(key) != key.size())
        return QByteArray();
    file.close();
    return key;
}

QByteArray userKey()
{
    // Must come before the other libsodium calls. It answers 1 when already initialised, so only a
    // negative result is a failure.
    if (sodium_init() < 0)
        return QByteArray();
#ifdef VELMORA_HAVE_LIBSECRET
    const QByteArray fromStore = keyFromSecretStore();
    if (!fromStore.isEmpty())
        return fromStore;
#endif
    return keyFromFile();
}

} // namespace

QByteArray ProtectData(const QByteArray &plain)
{
    const QByteArray key = userKey();
    if (key.isEmpty())
        return QByteArray();
    // The result is 4 bytes of magic, 24 of nonce, 16 of MAC and the cipher text, so a 10-byte
    // secret takes 54 bytes. UnprotectData() relies on this order.
    QByteArray out = kMagic;
    QByteArray nonce(crypto_secretbox_NONCEBYTES, '\0');
    // A nonce must not repeat under the same key, so each call draws a new one; the same secret
    // therefore gives different bytes each time. It is stored unencrypted because opening the box
    // needs it.
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    QByteArray box(int(crypto_secretbox_MACBYTES) + plain.size(), '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()),
                          reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()),
                          reinterpret_cast<const unsigned char *>(nonce.constData()),
                          reinterpret_cast<const unsigned char *>(key.constData()));
    return out + nonce + box;
}

std::optional<QByteArray> UnprotectData(const QByteArray &protectedBytes)
{
    const qsizetype header = kMagic.size() + qsizetype(crypto_secretbox_NONCEBYTES);
    // Anything under 44 bytes is refused here, which also keeps the size of plain below from
    // becoming negative. An empty secret has exactly 44.
    if (!protectedBytes.startsWith(kMagic) || protectedBytes.size() < header + qsizetype(crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray key = userKey();
    if (key.isEmpty())
        return std::nullopt;
    const QByteArray nonce = protectedBytes.mid(kMagic.size(), crypto_secretbox_NONCEBYTES);
    const QByteArray box = protectedBytes.mid(header);
    QByteArray plain(box.size() - qsizetype(crypto_secretbox_MACBYTES), '\0');
    // The MAC is checked as part of opening, so changed bytes or another key end here and not as
    // garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   reinterpret_cast<const unsigned char *>(box.constData()), size_t(box.size()),
                                   reinterpret_cast<const unsigned char *>(nonce.constData()),
                                   reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return std::nullopt;
    return plain;
}

uint32_t SystemVolumeSerial()
{
    struct statvfs info {};
    const QByteArray home = QFile::encodeName(QDir::homePath());
    if (statvfs(home.constData(), &info) != 0)
        return 0;
    const uint64_t id = uint64_t(info.f_fsid);
    // Folds both halves into 32 bits so that the upper one counts too: 0x0000000100000002 gives 3.
    return uint32_t(id ^ (id >> 32));
}

} // namespace platform
