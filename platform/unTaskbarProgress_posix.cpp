/*
 * Broadcasts progress as a D-Bus signal naming the program's desktop entry, so no particular
 * launcher has to be known or to answer. SetValue turns a position into a fraction, SetState
 * chooses how the bar appears, and both pass a property map to Impl::send, which emits the signal.
 * Once the bus is found missing, available stays false and later calls send nothing.
 */
#include "platform/unTaskbarProgress.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const char *kInterface = "com.canonical.Unity.LauncherEntry";

QString applicationUri()
{
    return QStringLiteral("application://") + QLatin1String(TTaskbarProgress::DesktopEntry);
}

} // namespace

struct TTaskbarProgress::Impl {
    QString connectionName;
    bool ownConnection = false;
    bool available = true;
    // The last fraction set, from 0 to 1, kept so that a change to paused or error can send the
    // bar again without a new position.
    double progress = 0.0;
    bool visible = false;

    QDBusConnection connection() const
    {
        // QDBusConnection is a light handle on a connection that Qt keeps by name, so making one
        // for each signal does not open a new connection.
        return ownConnection ? QDBusConnection(connectionName) : QDBusConnection::sessionBus();
    }

    // Sends what changed; a missing bus switches the service off for good.
    void send(const QVariantMap &properties)
    {
        if (!available)
            return;
        QDBusConnection bus = connection();
        if (!bus.isConnected()) {
            available = false;
            return;
        }
        QDBusMessage signal = QDBusMessage::createSignal(TTaskbarProgress::ObjectPath(),
                                                         QLatin1String(kInterface), QStringLiteral("Update"));
        signal << applicationUri() << properties;
        bus.send(signal);
    }
};

TTaskbarProgress &TTaskbarProgress::Instance()
{
    static TTaskbarProgress instance;
    return instance;
}

TTaskbarProgress::TTaskbarProgress(const QString &busAddress) : impl_(std::make_unique<Impl>())
{
    if (!busAddress.isEmpty()) {
        impl_->ownConnection = true;
        // Qt shares connections by name across the process. The object's address keeps the names
        // of living instances apart; with one common name, destroying one instance would
        // disconnect the others.
        impl_->connectionName = QStringLiteral("velmora-taskbar-%1").arg(quintptr(this), 0, 16);
        QDBusConnection::connectToBus(busAddress, impl_->connectionName);
    } else if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // No session bus: asking for one would try to start it.
        impl_->available = false;
    }
}

TTaskbarProgress::~TTaskbarProgress()
{
    // The session bus connection is shared with other code in the program, so only a private
    // connection is closed here.
    if (impl_->ownConnection)
        QDBusConnection::disconnectFromBus(impl_->connectionName);
}

void TTaskbarProgress::SetWindow(quintptr) {}

bool TTaskbarProgress::Available() const
{
    return impl_->available;
}

QString TTaskbarProgress::ObjectPath()
{
    // One path per desktop entry, as the launchers expect it.
    const QByteArray hash = QCryptographicHash::hash(DesktopEntry, QCryptographicHash::Md5).toHex();
    // The hex digest is a valid element of a D-Bus path, while the dot in the entry's own name
    // would not be.
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(hash);
}

void TTaskbarProgress::SetValue(qint64 position, qint64 maximum)
{
    // This also keeps a maximum of zero out of the division below.
    if (position <= 0 || maximum <= 0) {
        SetState(TaskbarState::NoProgress);
        return;
    }
    // 30 of 120 gives 0.25; a position beyond the maximum is held at 1.0.
    impl_->progress = qBound(0.0, double(position) / double(maximum), 1.0);
    impl_->visible = true;
    impl_->send({{QStringLiteral("progress"), impl_->progress}, {QStringLiteral("progress-visible"), true}});
}

void TTaskbarProgress::SetState(int state)
{
    switch (state) {
    case TaskbarState::NoProgress:
        impl_->visible = false;
        // Forgetting the fraction makes a later Normal start from an empty bar instead of the old
        // position.
        impl_->progress = 0.0;
        impl_->send({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
        break;
    case TaskbarState::Indeterminate:
        // The launcher signal knows no busy state: an empty visible bar.
        impl_->visible = true;
        // Sends 0.0 but leaves the stored fraction alone, so a following Normal brings the former
        // bar back.
        impl_->send({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), true}});
        break;
    default:
        // Normal, error and paused keep the bar as it is and show it.
        impl_->visible = true;
        impl_->send({{QStringLiteral("progress"), impl_->progress}, {QStringLiteral("progress-visible"), true}});
        break;
    }
}
