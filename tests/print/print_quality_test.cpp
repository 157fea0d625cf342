// The prints judged by an outside estimator: ridge period and orientation coherence as a
// fingerprint toolkit measures them, fingers told apart, impressions of one finger matched
// after undoing their transforms, and the ground truth found on the thinned master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "print/print_fixture.h"

namespace {

using rvsim::print::FingerClass;
using rvsim::print::FingerSpec;

const FingerSpec kFingers[] = {
    {0x11, FingerClass::Arch},     {0x22, FingerClass::TentedArch}, {0x33, FingerClass::LeftLoop},
    {0x44, FingerClass::RightLoop}, {0x55, FingerClass::Whorl},
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool NearSingularPoint(const rvsim::print::MasterPrint &master, rvtest::Point p, double distance)
{
    for (const auto &s : master.singular_points) {
        if (std::hypot(s.x - p.x, s.y - p.y) < distance)
            return true;
    }
    return false;
}

TEST(PrintQuality, RenderedImpressionsHaveTheRidgePeriodAndCoherenceOfRealPrints)
{
    for (const FingerSpec &finger : kFingers) {
        SCOPED_TRACE(rvsim::print::FingerClassName(finger.finger_class));
        const auto master = rvsim::print::CachedMasterPrint(finger);
        const auto impression = rvtest::Render(finger, 1);
        std::vector<double> periods, coherences;
        for (const rvtest::Point &m : rvtest::InnerGrid(*master, 20, 0.7)) {
            if (NearSingularPoint(*master, m, 40))
                continue;
            const rvtest::Point f = rvtest::DocumentedMap(impression.transform, *master, m.x, m.y);
            if (f.x < 30 || f.y < 30 || f.x >= rvtest::kFrameWidth - 30 || f.y >= rvtest::kFrameHeight - 30)
                continue;
            const auto block = rvtest::MeasureBlock(impression.luma, static_cast<int>(f.x), static_cast<int>(f.y), 12);
            coherences.push_back(block.coherence);
            if (block.period > 0)
                periods.push_back(block.period);
        }
        ASSERT_GT(coherences.size(), 40u);
        // Nearly every block has a clear period (the ends of cut ridges leave a few without
        // one), and the period is that of a 500 dpi print.
        EXPECT_GT(periods.size(), coherences.size() * 17 / 20);
        const double period = Median(periods), coherence = Median(coherences);
        std::printf("%-12s ridge period %.2f px (blocks: %zu), coherence %.2f\n",
                    rvsim::print::FingerClassName(finger.finger_class), period, periods.size(), coherence);
        EXPECT_GE(period, 8.0);
        EXPECT_LE(period, 11.0);
        EXPECT_GT(coherence, 0.6);
    }
}

TEST(PrintQuality, TwoFingersDifferAndTwoImpressionsOfOneFingerAgree)
{
    const FingerSpec a{0x1234, FingerClass::LeftLoop}, b{0x5678, FingerClass::LeftLoop};
    const auto first = rvtest::Render(a, 1);
    const auto other_finger = rvtest::Render(b, 1);
    // However the other finger is shifted, its ridges do not line up with the first's.
    const double across_fingers = rvtest::BestShiftCorrelation(first.luma, other_finger.luma, 64, 40, 2);
    std::printf("two fingers: best correlation %.2f\n", across_fingers);
    EXPECT_LT(across_fingers, 0.35);

    // Two impressions of one finger, each sampled where the documented map puts the same
    // master points: the ridges agree once the transforms are undone, and do not when the
    // wrong transform is undone.
    const auto second = rvtest::Render(a, 2);
    const auto master = rvsim::print::CachedMasterPrint(a);
    auto sampled = [&](const rvtest::RenderedImpression &from, const rvsim::print::ImpressionTransform &t,
                       std::vector<float> &out) {
        for (const rvtest::Point &m : rvtest::InnerGrid(*master, 2, 0.6)) {
            const rvtest::Point f = rvtest::DocumentedMap(t, *master, m.x, m.y);
            out.push_back(from.luma.Contains(f.x, f.y) ? from.luma.Sample(f.x, f.y) : 0.0f);
        }
    };
    std::vector<float> one, two, wrong;
    sampled(first, first.transform, one);
    sampled(second, second.transform, two);
    sampled(second, rvsim::print::ImpressionFor(a, rvtest::Profile(rvsim::print::ImpressionProfile::Easy), 3), wrong);
    const double agreed = rvtest::NormalisedCorrelation(one, two);
    std::printf("two impressions: correlation %.2f after undoing, %.2f with another transform\n", agreed,
                rvtest::NormalisedCorrelation(one, wrong));
    EXPECT_GT(agreed, 0.7);
    EXPECT_LT(rvtest::NormalisedCorrelation(one, wrong), 0.3);
    EXPECT_NE(first.transform.rotation_degrees, second.transform.rotation_degrees);
}

TEST(PrintQuality, GroundTruthMinutiaeLieOnEndingsAndBifurcationsOfTheThinnedMaster)
{
    for (const FingerSpec &finger : kFingers) {
        SCOPED_TRACE(rvsim::print::FingerClassName(finger.finger_class));
        const auto master = rvsim::print::CachedMasterPrint(finger);
        std::vector<std::uint8_t> ridge(master->ridges.size());
        for (std::size_t i = 0; i < ridge.size(); ++i)
            ridge[i] = master->ridges[i] > 0 ? 1 : 0;
        const auto found = rvtest::SkeletonMinutiae(ridge, master->width, master->height);

        int endings = 0, bifurcations = 0, confirmed = 0;
        for (const auto &truth : master->minutiae) {
            const bool ending = truth.type == rvsim::print::MinutiaType::Ending;
            (ending ? endings : bifurcations)++;
            const auto type = ending ? rvtest::SkeletonPoint::Ending : rvtest::SkeletonPoint::Bifurcation;
            confirmed += std::any_of(found.begin(), found.end(), [&](const rvtest::FoundMinutia &f) {
                return f.type == type && std::abs(f.x - truth.x) <= 3 && std::abs(f.y - truth.y) <= 3;
            });
        }
        std::printf("%-12s %d endings, %d bifurcations, %d confirmed on the thinned master\n",
                    rvsim::print::FingerClassName(finger.finger_class), endings, bifurcations, confirmed);
        // A print has dozens of minutiae of both kinds, and the truth names real ones.
        EXPECT_GE(endings + bifurcations, 20);
        EXPECT_GT(endings, 3);
        EXPECT_GT(bifurcations, 3);
        EXPECT_GT(confirmed, (endings + bifurcations) * 4 / 5);
    }
}

}  // namespace
