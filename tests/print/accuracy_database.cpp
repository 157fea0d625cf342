/*
 * Measures how well the minutiae matcher tells fingers apart on simulated prints. Each seed gives
 * one master print, rendered several times; each rendering is reduced to an extracted template,
 * the true minutiae and a grid of the skin it shows. Pairs from one finger give the genuine scores
 * as well as overlap and distortion, while the first impressions of different fingers give the
 * impostor scores. Error rates, separation and medians are then computed from those lists.
 */
#include "print/accuracy_database.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "print/impression.h"
#include "print/minutiae_matcher.h"

namespace rvtest {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kOverlapStep = 4;  // master pixels between the points the overlap is counted on

// The value a share `q` (0..1) of the sorted values lies below.
double Quantile(std::vector<double> v, double q)
{
    // No values give 0, so a 0 in the report can also mean that nothing was measured.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The index is cut down to a whole number: of four values, 0.5 picks index 2, the third
    // smallest, with no averaging of the middle two. The min keeps q = 1 inside the list.
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

double Median(std::vector<double> v) { return Quantile(std::move(v), 0.5); }

double MeanOf(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Sample deviation, dividing by n - 1: for 1 and 3 the squares sum to 2 and the result is about
// 1.41. Fewer than two values give 0.
double DeviationOf(const std::vector<double> &v)
{
    const double m = MeanOf(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return v.size() > 1 ? std::sqrt(s / static_cast<double>(v.size() - 1)) : 0;
}

// Two impressions of one master can be compared index by index, in truth as in shows; across
// different masters the indices have no common meaning.
struct Impression {
    std::vector<TemplateMinutia> extracted;
    std::vector<rvsim::print::ImpressionMinutia> truth;
    std::vector<std::uint8_t> shows;  // per point of the overlap grid: the impression shows that skin
};

Impression Take(const std::shared_ptr<const rvsim::print::MasterPrint> &master,
                rvsim::print::ImpressionRenderer &renderer, const rvsim::print::ImpressionSettings &settings,
                int number)
{
    const auto t = rvsim::print::ImpressionFor(master->spec, settings, number);
    renderer.Begin(t);
    // Two bytes a pixel make rows of 1280 bytes; Render and LumaOf must be given the same row
    // length.
    std::vector<BYTE> frame(static_cast<std::size_t>(kWidth) * 2 * kHeight, 0x80);
    renderer.Render(frame.data(), static_cast<std::size_t>(kWidth) * 2, 1.0, static_cast<std::uint32_t>(number));
    Impression out;
    out.extracted = ExtractTemplate(LumaOf(frame.data(), kWidth, kHeight, static_cast<std::size_t>(kWidth) * 2));
    out.truth = rvsim::print::ImpressionMinutiae(*master, t, kWidth, kHeight);
    // The grid walks the master, not the frame, so a given index is the same skin point however
    // the finger was placed. A point counts only if it touches and also lands inside the frame.
    for (int y = 0; y < master->height; y += kOverlapStep) {
        for (int x = 0; x < master->width; x += kOverlapStep) {
            const auto f = rvsim::print::MasterToFrame(t, *master, kWidth, kHeight, x, y);
            out.shows.push_back(rvsim::print::InContact(t, *master, x, y) && f.x >= 0 && f.y >= 0 && f.x < kWidth &&
                                f.y < kHeight);
        }
    }
    return out;
}

// Shared skin over the skin shown by either: with 100 and 80 points of which 60 are common, 60 /
// 120 = 0.5. Both must come from one master, as b is indexed by a's size. Two empty impressions
// give 0.
double Overlap(const Impression &a, const Impression &b)
{
    int both = 0, either = 0;
    for (std::size_t i = 0; i < a.shows.size(); ++i) {
        both += a.shows[i] && b.shows[i];
        either += a.shows[i] || b.shows[i];
    }
    return either ? static_cast<double>(both) / either : 0;
}

// The minutiae both impressions show, fitted from one onto the other by the best turn
// and shift (least squares); the largest residual and the root mean square, or false when
// too few are shared.
bool RigidResidual(const Impression &a, const Impression &b, double &largest, double &rms)
{
    std::vector<std::pair<rvsim::print::ImpressionMinutia, rvsim::print::ImpressionMinutia>> shared;
    for (std::size_t i = 0; i < a.truth.size(); ++i) {
        if (a.truth[i].visible && b.truth[i].visible)
            shared.push_back({a.truth[i], b.truth[i]});
    }
    // On this return largest and rms are left untouched, so the caller must not use them.
    if (shared.size() < 3)
        return false;
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (const auto &[p, q] : shared) {
        ax += p.x;
        ay += p.y;
        bx += q.x;
        by += q.y;
    }
    const double n = static_cast<double>(shared.size());
    // The best shift carries one centroid onto the other, so with both taken off only the turn is
    // left to find.
    ax /= n, ay /= n, bx /= n, by /= n;
    double dot = 0, cross = 0;
    for (const auto &[p, q] : shared) {
        dot += (p.x - ax) * (q.x - bx) + (p.y - ay) * (q.y - by);
        cross += (p.x - ax) * (q.y - by) - (p.y - ay) * (q.x - bx);
    }
    // The angle that best lines up the centred points: for (1, 0) going to (0, 1), dot is 0 and
    // cross is 1, a quarter turn.
    const double turn = std::atan2(cross, dot), c = std::cos(turn), s = std::sin(turn);
    largest = 0;
    double squares = 0;
    for (const auto &[p, q] : shared) {
        // Turns p about a's centroid and moves it to b's; the distance still left to q is what no
        // rigid motion explains.
        const double x = (p.x - ax) * c - (p.y - ay) * s + bx, y = (p.x - ax) * s + (p.y - ay) * c + by;
        const double r = std::hypot(q.x - x, q.y - y);
        largest = std::max(largest, r);
        squares += r * r;
    }
    rms = std::sqrt(squares / n);
    return true;
}

// The equal error rate, and the false non-match rate at 1 % false matches.
void ErrorRates(const std::vector<double> &genuine, const std::vector<double> &impostor, double &eer, double &fmr100)
{
    // The rates change only at a score, so trying the scores themselves covers each distinct
    // outcome. Genuine 0.4 and 0.8 against impostor 0.1 and 0.5 meet at threshold 0.5, where both
    // rates are 0.5; at 0.8 no impostor matches and one genuine pair of two is lost, so fmr100 is
    // 0.5.
    std::vector<double> thresholds = genuine;
    thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
    thresholds.push_back(2);  // above every score: nothing matches
    std::sort(thresholds.begin(), thresholds.end());
    // Divides by the number of scores, so neither list may be empty; MeasureAccuracy checks that
    // before calling.
    auto share_at_least = [](const std::vector<double> &scores, double t) {
        return static_cast<double>(std::count_if(scores.begin(), scores.end(), [&](double s) { return s >= t; })) /
               static_cast<double>(scores.size());
    };
    eer = 1;
    fmr100 = 1;
    // Two rates differ by at most 1, so the first threshold is always taken; on ties the lowest
    // threshold stays.
    double closest = 2;
    for (double t : thresholds) {
        const double fmr = share_at_least(impostor, t), fnmr = 1 - share_at_least(genuine, t);
        if (std::fabs(fmr - fnmr) < closest) {
            closest = std::fabs(fmr - fnmr);
            eer = (fmr + fnmr) / 2;
        }
        // With fewer than 100 impostor scores a single false match already exceeds 1 %, so only
        // thresholds without any qualify.
        if (fmr <= 0.01)
            fmr100 = std::min(fmr100, fnmr);
    }
}

}  // namespace

// Seeds run upward from first_seed and impressions are numbered from 1 for each finger. Ten
// fingers with three impressions give 30 genuine pairs and 45 impostor pairs.
AccuracyReport MeasureAccuracy(const rvsim::print::ImpressionSettings &settings, int fingers, int impressions,
                               std::uint32_t first_seed)
{
    std::vector<std::vector<Impression>> database;
    std::vector<double> counts, visible;
    for (int f = 0; f < fingers; ++f) {
        const std::uint32_t seed = first_seed + static_cast<std::uint32_t>(f);
        const auto master = rvsim::print::CachedMasterPrint({seed, rvsim::print::ClassForSeed(seed)});
        rvsim::print::ImpressionRenderer renderer(master, settings, kWidth, kHeight);
        std::vector<Impression> finger;
        for (int i = 1; i <= impressions; ++i) {
            finger.push_back(Take(master, renderer, settings, i));
            counts.push_back(static_cast<double>(finger.back().extracted.size()));
            visible.push_back(static_cast<double>(std::count_if(finger.back().truth.begin(), finger.back().truth.end(),
                                                                [](const auto &m) { return m.visible; })));
        }
        database.push_back(std::move(finger));
    }

    AccuracyReport report;
    std::vector<double> genuine, impostor, overlaps, largest, rms;
    for (const auto &finger : database) {
        for (std::size_t i = 0; i < finger.size(); ++i) {
            for (std::size_t j = i + 1; j < finger.size(); ++j) {
                genuine.push_back(MatchTemplates(finger[i].extracted, finger[j].extracted));
                overlaps.push_back(Overlap(finger[i], finger[j]));
                double l = 0, r = 0;
                // Pairs sharing too few minutiae are left out, so the distortion lists can be
                // shorter than the overlap list.
                if (RigidResidual(finger[i], finger[j], l, r)) {
                    largest.push_back(l);
                    rms.push_back(r);
                }
            }
        }
    }
    // One impression per finger keeps this to one score per pair of fingers. Index 0 must exist,
    // so two or more fingers need at least one impression each.
    for (std::size_t a = 0; a < database.size(); ++a) {
        for (std::size_t b = a + 1; b < database.size(); ++b)
            impostor.push_back(MatchTemplates(database[a][0].extracted, database[b][0].extracted));
    }
    report.genuine = static_cast<int>(genuine.size());
    report.impostor = static_cast<int>(impostor.size());
    // Without both kinds of score the two rates keep the values the report was created with.
    if (!genuine.empty() && !impostor.empty())
        ErrorRates(genuine, impostor, report.eer, report.fmr100);
    report.genuine_median = Median(genuine);
    report.impostor_median = Median(impostor);
    // The gap between the means in units of the root mean square of the two deviations: means 0.7
    // and 0.1 with both deviations 0.15 give 4. No spread at all gives 0 instead of a division by
    // zero.
    const double pooled = std::sqrt((DeviationOf(genuine) * DeviationOf(genuine) + DeviationOf(impostor) * DeviationOf(impostor)) / 2);
    report.separation = pooled > 0 ? (MeanOf(genuine) - MeanOf(impostor)) / pooled : 0;
    report.minutiae_median = Median(counts);
    report.visible_median = Median(visible);
    report.overlap_median = Median(overlaps);
    report.overlap_low = Quantile(overlaps, 0.1);
    report.overlap_high = Quantile(overlaps, 0.9);
    // The median over pairs of each pair's worst residual, not the worst residual overall.
    report.distortion_median = Median(largest);
    report.distortion_rms = Median(rms);
    return report;
}

}  // namespace rvtest
