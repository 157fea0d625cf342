#pragma once
// CDeviceRemovalWatch: tells an open camera that its reader's capture interface is gone,
// whether or not a graph runs to report it (a graph posts the loss only while it runs).
// It asks the configuration manager for the capture interface class's changes; the system
// calls back on a thread of its own, at any moment, so the callback takes no lock: it sets
// a flag and an event the camera looks at, and tells the observer, which must take no lock
// either.
#include <windows.h>

#include <atomic>
#include <string>

#include "common/unique_handle.h"
#include "platform/cm_notify.h"

namespace rv {

class CDeviceRemovalWatch {
public:
    class IRemovalObserver {
    public:
        // On the system's thread; takes no lock.
        virtual void DeviceRemoved() = 0;

    protected:
        ~IRemovalObserver() = default;
    };

    explicit CDeviceRemovalWatch(IRemovalObserver &observer);
    ~CDeviceRemovalWatch() { Stop(); }
    CDeviceRemovalWatch(const CDeviceRemovalWatch &) = delete;
    CDeviceRemovalWatch &operator=(const CDeviceRemovalWatch &) = delete;

    // Watches the interface of this path (UTF-8) from now on; the system's result, a
    // failure when it offers no notifications (before Windows 8).
    CONFIGRET Start(const char *device_path);
    // Returns once no callback runs or will run.
    void Stop();
    // Whether the interface went away since Start.
    bool Lost() const { return lost_.load(); }
    // Set when it went away; null when none could be made.
    HANDLE LostEvent() const { return lost_event_.Get(); }

private:
    static DWORD CALLBACK OnChange(HCMNOTIFICATION notify, PVOID context, CM_NOTIFY_ACTION action,
                                   PCM_NOTIFY_EVENT_DATA data, DWORD size);

    IRemovalObserver &observer_;
    HCMNOTIFICATION registration_ = nullptr;
    std::wstring path_;
    std::atomic<bool> lost_{false};
    rv::CUniqueHandle lost_event_;
};

}  // namespace rv
