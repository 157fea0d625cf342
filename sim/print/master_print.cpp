#include "print/master_print.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "print/minutiae_extraction.h"
#include "print/pattern_fields.h"
#include "print/ridge_growth.h"

namespace rvsim::print {

std::shared_ptr<const MasterPrint> GenerateMasterPrint(const FingerSpec &spec)
{
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);

    auto master = std::make_shared<MasterPrint>();
    master->spec = spec;
    Random random(MixSeed(spec.seed, static_cast<std::uint64_t>(spec.finger_class) + 1));
    master->area = ChooseFingerArea(random);
    master->singular_points = PlaceSingularPoints(spec.finger_class, master->area, random);
    RidgeFields fields;
    BuildOrientationField(*master, fields, random);
    BuildPeriodMap(*master, fields, random);
    GrowRidges(*master, fields, random);
    BreakRidges(*master, 1.7);
    ExtractMinutiae(*master);

    QueryPerformanceCounter(&end);
    master->generation_ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
    return master;
}

std::shared_ptr<const MasterPrint> CachedMasterPrint(const FingerSpec &spec)
{
    // One entry per finger a description names; a handful per process. The lock is held
    // while a master is computed, so two streams of one finger compute it once.
    static std::mutex mutex;
    static std::map<FingerSpec, std::shared_ptr<const MasterPrint>> cache;
    std::lock_guard lock(mutex);
    auto &entry = cache[spec];
    if (!entry)
        entry = GenerateMasterPrint(spec);
    return entry;
}

}  // namespace rvsim::print
