/*
 * Shows progress through the shell's taskbar COM object, which Impl::taskbar() creates at the
 * first call that needs it and keeps until destruction. The setters do nothing when that function
 * gives null, either because creation failed or because no window is set. SetWindow therefore has
 * to come first: values and states given earlier are not replayed.
 */
#include "platform/unTaskbarProgress.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

struct TTaskbarProgress::Impl {
    ITaskbarList3 *list = nullptr;
    bool triedCreate = false;
    bool available = true;
    HWND window = nullptr;

    // Made on first use after initialising COM, then kept; a failure turns
    // the service off without a message.
    ITaskbarList3 *taskbar()
    {
        if (!triedCreate) {
            // Set before the attempt, so a failure is final for this object and not retried at
            // every progress step.
            triedCreate = true;
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                        reinterpret_cast<void **>(&list)))
                || FAILED(list->HrInit())) {
                // The pointer is set here when the object was created but HrInit failed; that
                // reference still has to be given back.
                if (list)
                    list->Release();
                list = nullptr;
                available = false;
            }
        }
        // Creation does not wait for a window, so Available() can turn false before one is set.
        return window ? list : nullptr;
    }
};

TTaskbarProgress &TTaskbarProgress::Instance()
{
    static TTaskbarProgress instance;
    return instance;
}

TTaskbarProgress::TTaskbarProgress(const QString &) : impl_(std::make_unique<Impl>()) {}

TTaskbarProgress::~TTaskbarProgress()
{
    if (impl_->list)
        impl_->list->Release();
}

void TTaskbarProgress::SetWindow(quintptr windowId)
{
    impl_->window = reinterpret_cast<HWND>(windowId);
}

bool TTaskbarProgress::Available() const
{
    return impl_->available;
}

QString TTaskbarProgress::ObjectPath()
{
    return QString();
}

void TTaskbarProgress::SetValue(qint64 position, qint64 maximum)
{
    if (position <= 0) {
        SetState(TaskbarState::NoProgress);
        return;
    }
    // A maximum below 1 goes out as 1; a negative one would otherwise become a huge unsigned
    // total.
    if (ITaskbarList3 *list = impl_->taskbar())
        list->SetProgressValue(impl_->window, ULONGLONG(position), ULONGLONG(qMax<qint64>(maximum, 1)));
}

void TTaskbarProgress::SetState(int state)
{
    // The order follows the TaskbarState numbers 0 to 4, since the state is used directly as the
    // index; the range check below belongs to this table's length.
    static const TBPFLAG flags[] = {TBPF_NOPROGRESS, TBPF_INDETERMINATE, TBPF_NORMAL, TBPF_ERROR, TBPF_PAUSED};
    if (state < 0 || state > 4)
        return;
    if (ITaskbarList3 *list = impl_->taskbar())
        list->SetProgressState(impl_->window, flags[state]);
}
