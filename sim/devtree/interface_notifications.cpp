// Registrations for device-interface changes and their delivery.
#include "devtree/interface_notifications.h"

#include <windows.h>
#include <ks.h>
#include <ksmedia.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rvsim_seam.h"

namespace rvsim {

namespace {

// Owned jointly by the live list and by each delivery that is calling it. class_guid counts only
// when all_classes is false.
struct Registration {
    bool all_classes;
    GUID class_guid;
    PVOID context;
    PCM_NOTIFY_CALLBACK callback;
    int running = 0;  // callbacks in progress; guarded by the registry's mutex
};

class Registrations {
public:
    static Registrations &Instance()
    {
        static Registrations registrations;
        return registrations;
    }

    // The handle is the registration's address, so it is unique among live registrations.
    HCMNOTIFICATION Add(std::shared_ptr<Registration> registration)
    {
        std::lock_guard lock(mutex_);
        live_.push_back(registration);
        return reinterpret_cast<HCMNOTIFICATION>(registration.get());
    }

    bool Remove(HCMNOTIFICATION handle)
    {
        std::unique_lock lock(mutex_);
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (reinterpret_cast<HCMNOTIFICATION>(it->get()) != handle)
                continue;
            // This copy keeps the registration alive after the erase, for the count read below.
            std::shared_ptr<Registration> gone = *it;
            live_.erase(it);
            // Erased first, so no new delivery can pick it up; the wait then gives up the mutex so
            // that running callbacks can lower the count. A callback must not unregister its own
            // registration, as its own count would hold this wait.
            idle_.wait(lock, [&] { return gone->running == 0; });
            return true;
        }
        return false;
    }

    void Deliver(const std::wstring &path, InterfaceChange change)
    {
        const std::size_t link_offset = offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink);
        // The structure's fixed part plus the path and its NUL: a 10-character path adds 11 * 2 =
        // 22 bytes. The vector starts zeroed, so fields not set below are 0.
        const std::size_t size = link_offset + (path.size() + 1) * sizeof(WCHAR);
        std::vector<std::byte> bytes(size);
        auto *data = reinterpret_cast<CM_NOTIFY_EVENT_DATA *>(bytes.data());
        data->FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
        data->u.DeviceInterface.ClassGuid = KSCATEGORY_CAPTURE;
        std::copy(path.begin(), path.end(), data->u.DeviceInterface.SymbolicLink);
        data->u.DeviceInterface.SymbolicLink[path.size()] = L'\0';
        const CM_NOTIFY_ACTION action = change == InterfaceChange::Arrival ? CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL
                                                                           : CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL;
        // Callbacks run from this copy with the mutex free, so they can register or unregister
        // others without deadlock.
        std::vector<std::shared_ptr<Registration>> hearing;
        {
            std::lock_guard lock(mutex_);
            for (const auto &registration : live_) {
                if (registration->all_classes || IsEqualGUID(registration->class_guid, KSCATEGORY_CAPTURE)) {
                    // Raised under the same lock as the selection: Remove has either already taken
                    // the registration out or will see the count.
                    ++registration->running;
                    hearing.push_back(registration);
                }
            }
        }
        for (const auto &registration : hearing) {
            registration->callback(reinterpret_cast<HCMNOTIFICATION>(registration.get()), registration->context, action,
                                   data, static_cast<DWORD>(size));
            std::lock_guard lock(mutex_);
            --registration->running;
        }
        // Wakes waiters once per delivery, so a Remove may wait until the other callbacks of this
        // delivery have also run.
        idle_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Registration>> live_;
};

}  // namespace

void DeliverInterfaceChange(const std::wstring &path, InterfaceChange change)
{
    // The system's own thread calls back, never the one that changed the device.
    std::thread delivery([&] { Registrations::Instance().Deliver(path, change); });
    // The lambda holds references to the parameters, so the thread has to end before this returns.
    // Callers must not hold a lock that a callback needs.
    delivery.join();
}

}  // namespace rvsim

extern "C" {

CONFIGRET WINAPI rvsim_CM_Register_Notification(PCM_NOTIFY_FILTER filter, PVOID context, PCM_NOTIFY_CALLBACK callback,
                                                PHCMNOTIFICATION notify)
{
    if (!filter || !callback || !notify)
        return CR_INVALID_POINTER;
    *notify = nullptr;
    // From here on a failure leaves *notify null.
    if (filter->cbSize != sizeof(CM_NOTIFY_FILTER) || filter->Reserved != 0)
        return CR_INVALID_DATA;
    // Device-handle and device-instance filters are not simulated.
    if (filter->FilterType != CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE)
        return CR_CALL_NOT_IMPLEMENTED;
    // Clears the one accepted flag; a bit that remains is unsupported.
    if ((filter->Flags & ~static_cast<DWORD>(CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES)) != 0)
        return CR_INVALID_FLAG;
    try {
        // Filled in completely before Add, because a delivery on another thread may call it as
        // soon as it is listed, even before *notify is set.
        auto registration = std::make_shared<rvsim::Registration>();
        registration->all_classes = (filter->Flags & CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES) != 0;
        registration->class_guid = filter->u.DeviceInterface.ClassGuid;
        registration->context = context;
        registration->callback = callback;
        *notify = rvsim::Registrations::Instance().Add(std::move(registration));
        return CR_SUCCESS;
    } catch (...) {
        // Exceptions must not cross the C interface, so a failed allocation becomes a return code.
        return CR_OUT_OF_MEMORY;
    }
}

CONFIGRET WINAPI rvsim_CM_Unregister_Notification(HCMNOTIFICATION notify)
{
    // Null is refused before the search. A second call with the same handle finds nothing and
    // gives CR_INVALID_DATA, unless a newer registration has reused the address.
    return notify && rvsim::Registrations::Instance().Remove(notify) ? CR_SUCCESS : CR_INVALID_DATA;
}

}  // extern "C"
