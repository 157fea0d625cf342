// The simulated impressions judged as a fingerprint engineer judges a database: per
// profile, a small database in the competitions' protocol, templates from an extractor
// and scores from a matcher that share no code with the generator, and the error rates
// they reach beside the targets each profile is made for.
#include <string>

#include "print/accuracy_database.h"
#include "rows.h"

namespace bench {

namespace {

struct Target {
    rvsim::print::ImpressionProfile profile;
    double low_eer, high_eer;  // the equal error rate a simple matcher reaches on such prints
};

// easy: clean, near-full, near-rigid (about 0); default: as the 2002 competition's
// databases; hard: as the 2004 competition's.
constexpr Target kTargets[] = {
    {rvsim::print::ImpressionProfile::Easy, 0.0, 0.01},
    {rvsim::print::ImpressionProfile::Default, 0.02, 0.08},
    {rvsim::print::ImpressionProfile::Hard, 0.08, 0.20},
};

}  // namespace

Row PrintAccuracyRow(const Settings &settings)
{
    Row row;
    // The quick look keeps the row to a few seconds. The full database is large enough
    // (300 genuine comparisons) that its error rates move by about a point between sets
    // of fingers, not by the one genuine miss in a hundred a smaller one turns on.
    const int fingers = settings.scale < 1 ? 8 : 30;
    const int impressions = settings.scale < 1 ? 3 : 5;
    row.name = "print accuracy: " + std::to_string(fingers) + " fingers x " + std::to_string(impressions) +
               " impressions per profile, independent matcher";
    row.floor_name = "-";
    row.judgement = Judgement::Absolute;
    const double started = NowNs();
    for (const Target &target : kTargets) {
        const auto r = rvtest::MeasureAccuracy(
            rvsim::print::SettingsForProfile(target.profile, rvsim::print::SensorKind::Optical), fingers, impressions,
            0x100);
        const bool met = r.eer >= target.low_eer && r.eer <= target.high_eer;
        row.check_failed = row.check_failed || !met;
        row.notes.push_back(Format(
            "%-7s EER %.1f %% (target %.0f-%.0f %%%s), FMR100 %.1f %%, scores genuine %.2f / impostor %.2f "
            "(%d / %d comparisons), minutiae %.0f extracted / %.0f visible, overlap %.0f %% (10-90 %%: %.0f-%.0f %%), distortion %.1f px "
            "(rms %.1f)",
            rvsim::print::ProfileName(target.profile), 100 * r.eer, 100 * target.low_eer, 100 * target.high_eer,
            met ? "" : ": MISSED", 100 * r.fmr100, r.genuine_median, r.impostor_median, r.genuine, r.impostor,
            r.minutiae_median, r.visible_median, 100 * r.overlap_median, 100 * r.overlap_low, 100 * r.overlap_high, r.distortion_median, r.distortion_rms));
    }
    // One database is one run: its time is the whole spread.
    row.measured.path.median = NowNs() - started;
    row.measured.path.min = row.measured.path.max = row.measured.path.median;
    row.notes.push_back(Format("print accuracy took %.1f s", row.measured.path.median / 1e9));
    return row;
}

}  // namespace bench
