#pragma once
// Progress on the program's taskbar button: ITaskbarList3 on Windows; on
// Linux desktops the launcher-entry signal on the session bus
// (com.canonical.Unity.LauncherEntry, "Update"), which docks and task
// managers match to the program's desktop entry. Where neither exists the
// calls do nothing and say nothing.
#include <QString>
#include <QtGlobal>

#include <memory>

namespace TaskbarState {
enum : int { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 3, Paused = 4 };
}

class TTaskbarProgress {
public:
    // The desktop entry the launcher signal names.
    static constexpr const char *DesktopEntry = "velmora.desktop";

    // The program's one instance, made on first use, on the session bus.
    static TTaskbarProgress &Instance();

    // busAddress: a D-Bus address to send on instead of the session bus
    // (ignored on Windows).
    explicit TTaskbarProgress(const QString &busAddress = QString());
    ~TTaskbarProgress();
    TTaskbarProgress(const TTaskbarProgress &) = delete;
    TTaskbarProgress &operator=(const TTaskbarProgress &) = delete;

    // The top-level window whose taskbar button shows the progress (needed
    // on Windows only).
    void SetWindow(quintptr windowId);

    // A position of 0 shows no progress instead.
    void SetValue(qint64 position, qint64 maximum);
    // TaskbarState index.
    void SetState(int state);

    // False once the service turned out to be missing.
    bool Available() const;

    // The D-Bus object path the launcher signal is sent from.
    static QString ObjectPath();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
