// The reader's removal, as the configuration manager reports it.
#include "camera/device_removal_watch.h"

#include <cstddef>

#include <ks.h>
#include <ksmedia.h>

#include "platform/os.h"

namespace rv {

// The event is manual-reset and starts unset: once a removal sets it, every wait on it returns at
// once until the next Start resets it.
CDeviceRemovalWatch::CDeviceRemovalWatch(IRemovalObserver &observer)
    : observer_(observer), lost_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CONFIGRET CDeviceRemovalWatch::Start(const char *device_path)
{
    // Stopping comes first, so no callback of an earlier registration can read path_ while it is
    // rewritten or set lost_ again after it is cleared.
    Stop();
    lost_.store(false);
    if (lost_event_)
        ResetEvent(lost_event_.Get());
    const int length = MultiByteToWideChar(CP_UTF8, 0, device_path, -1, nullptr, 0);
    if (length <= 0)
        return CR_INVALID_DATA;
    path_.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, device_path, -1, path_.data(), length);
    // With -1 as input length the count includes the terminator: "abc" converts to 4 characters
    // and is cut to 3, the length OnChange compares with.
    path_.resize(static_cast<std::size_t>(length - 1));

    CM_NOTIFY_FILTER filter = {};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = KSCATEGORY_CAPTURE;
    HCMNOTIFICATION registration = nullptr;
    // The callback may run before this call returns and reads path_ without a lock, so the path
    // must be complete by now.
    const CONFIGRET result = rv::os::CM_Register_Notification(&filter, this, &OnChange, &registration);
    if (result == CR_SUCCESS)
        registration_ = registration;
    return result;
}

void CDeviceRemovalWatch::Stop()
{
    if (!registration_)
        return;
    // The system waits here for a callback that is running.
    rv::os::CM_Unregister_Notification(registration_);
    registration_ = nullptr;
}

DWORD CALLBACK CDeviceRemovalWatch::OnChange(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                             PCM_NOTIFY_EVENT_DATA data, DWORD size)
{
    auto *watch = static_cast<CDeviceRemovalWatch *>(context);
    constexpr std::size_t kLinkOffset = offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink);
    // The size test also guards the unsigned subtraction below, which would wrap to a huge room
    // for a shorter record.
    if (!watch || action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL || !data || size <= kLinkOffset ||
        data->FilterType != CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE)
        return ERROR_SUCCESS;
    // The link ends within the data the system handed over, or it is not the reader's.
    const std::size_t room = (size - kLinkOffset) / sizeof(WCHAR);
    const WCHAR *link = data->u.DeviceInterface.SymbolicLink;
    std::size_t length = 0;
    while (length < room && link[length] != L'\0')
        ++length;
    // Reaching room means no terminator was found. The filter covers the whole capture class, so
    // other devices' removals arrive here too and are told apart by path, ignoring case.
    if (length == room || length != watch->path_.size() ||
        CompareStringOrdinal(link, static_cast<int>(length), watch->path_.c_str(), static_cast<int>(length), TRUE) !=
            CSTR_EQUAL)
        return ERROR_SUCCESS;
    // The flag goes first, so a thread woken by the event already finds Lost() true.
    watch->lost_.store(true);
    if (watch->lost_event_)
        SetEvent(watch->lost_event_.Get());
    // The observer must not call Stop from here: unregistering would wait for this very callback.
    watch->observer_.DeviceRemoved();
    return ERROR_SUCCESS;
}

}  // namespace rv
