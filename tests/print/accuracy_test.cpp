// The accuracy test's quick form: a small database per profile, judged only by the order
// of difficulty the profiles promise (the values are the benchmark's).
#include <gtest/gtest.h>

#include <cstdio>

#include "print/accuracy_database.h"

namespace {

using rvsim::print::ImpressionProfile;

TEST(PrintAccuracy, EasyDefaultAndHardProfilesAreInCreasingOrderOfDifficulty)
{
    rvtest::AccuracyReport reports[3];
    const ImpressionProfile profiles[3] = {ImpressionProfile::Easy, ImpressionProfile::Default, ImpressionProfile::Hard};
    for (int i = 0; i < 3; ++i) {
        reports[i] = rvtest::MeasureAccuracy(
            rvsim::print::SettingsForProfile(profiles[i], rvsim::print::SensorKind::Optical), 8, 3, 0xACC0);
        const auto &r = reports[i];
        std::printf("%-8s EER %.1f %%, separation %.2f, genuine median %.2f, impostor median %.2f, overlap %.0f %%, "
                    "distortion %.1f px\n",
                    rvsim::print::ProfileName(profiles[i]), 100 * r.eer, r.separation, r.genuine_median,
                    r.impostor_median, 100 * r.overlap_median, r.distortion_median);
    }
    // Harder impressions: genuine and impostor scores lie closer, the impressions share
    // less of the finger and are distorted more.
    EXPECT_GT(reports[0].separation, reports[1].separation);
    EXPECT_GT(reports[1].separation, reports[2].separation);
    EXPECT_LE(reports[0].eer, reports[1].eer);
    EXPECT_LE(reports[1].eer, reports[2].eer);
    EXPECT_GT(reports[0].overlap_median, reports[1].overlap_median);
    EXPECT_GT(reports[1].overlap_median, reports[2].overlap_median);
    EXPECT_LT(reports[0].distortion_median, reports[1].distortion_median);
    EXPECT_LT(reports[1].distortion_median, reports[2].distortion_median);
}

}  // namespace
