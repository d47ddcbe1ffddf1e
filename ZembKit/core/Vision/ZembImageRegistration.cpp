#include "ZembKit/core/Vision/ZembImageRegistration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The search runs exhaustively once the longer side is at most this long.
constexpr int coarsestSide = 64;
// Pyramid levels keep at least this many pixels on the shorter side.
constexpr int smallestSide = 16;
constexpr int refineRadius = 2;

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float at(int x, int y) const {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

Plane lumaPlane(const ZembImage& image) {
    Plane plane{image.width, image.height, {}};
    plane.values.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            plane.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)] = image.luma(x, y);
    }
    return plane;
}

// Half the size, each pixel the mean of a 2 × 2 block (an odd last row or column is dropped).
Plane halved(const Plane& plane) {
    Plane half{plane.width / 2, plane.height / 2, {}};
    half.values.resize(static_cast<std::size_t>(half.width) * static_cast<std::size_t>(half.height));
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            float sum = plane.at(2 * x, 2 * y) + plane.at(2 * x + 1, 2 * y) + plane.at(2 * x, 2 * y + 1) +
                        plane.at(2 * x + 1, 2 * y + 1);
            half.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(half.width) +
                        static_cast<std::size_t>(x)] = sum / 4;
        }
    }
    return half;
}

struct Shift {
    int dx = 0;
    int dy = 0;
};

// The shifts whose overlap is at least half of the smaller image in each direction.
// With to(x + dx, y + dy) compared against from(x, y), the overlap along x is
// [max(0, -dx), min(from.width, to.width - dx)).
struct ShiftRange {
    int minDx, maxDx, minDy, maxDy;

    bool contains(Shift shift) const {
        return shift.dx >= minDx && shift.dx <= maxDx && shift.dy >= minDy && shift.dy <= maxDy;
    }
};

ShiftRange shiftRange(const Plane& from, const Plane& to) {
    const int overlapX = (std::min(from.width, to.width) + 1) / 2;
    const int overlapY = (std::min(from.height, to.height) + 1) / 2;
    return {overlapX - from.width, to.width - overlapX, overlapY - from.height, to.height - overlapY};
}

// Normalized cross-correlation of the overlap, -1 to 1; nothing when either side of
// the overlap is flat.
std::optional<double> correlation(const Plane& from, const Plane& to, Shift shift) {
    const int x0 = std::max(0, -shift.dx);
    const int x1 = std::min(from.width, to.width - shift.dx);
    const int y0 = std::max(0, -shift.dy);
    const int y1 = std::min(from.height, to.height - shift.dy);
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double a = from.at(x, y);
            const double b = to.at(x + shift.dx, y + shift.dy);
            sumA += a;
            sumB += b;
            sumAA += a * a;
            sumBB += b * b;
            sumAB += a * b;
        }
    }
    const double count = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    const double varianceA = sumAA - sumA * sumA / count;
    const double varianceB = sumBB - sumB * sumB / count;
    // Below this, the overlap holds no more than rounding noise.
    const double flat = 1e-6 * count;
    if (varianceA <= flat || varianceB <= flat)
        return std::nullopt;
    return (sumAB - sumA * sumB / count) / std::sqrt(varianceA * varianceB);
}

struct Best {
    std::optional<Shift> shift;
    double score = -2;

    // A higher score wins; on a tie, the smaller movement.
    void consider(Shift candidate, std::optional<double> candidateScore) {
        if (!candidateScore)
            return;
        constexpr double tie = 1e-9;
        const bool better =
            !shift || *candidateScore > score + tie ||
            (*candidateScore > score - tie &&
             std::abs(candidate.dx) + std::abs(candidate.dy) < std::abs(shift->dx) + std::abs(shift->dy));
        if (better) {
            shift = candidate;
            score = *candidateScore;
        }
    }
};

}  // namespace

namespace ZembImageRegistration {

std::optional<ZembVector> translation(const ZembImage& from, const ZembImage& to) {
    std::vector<Plane> fromLevels{lumaPlane(from)};
    std::vector<Plane> toLevels{lumaPlane(to)};
    auto longest = [](const Plane& plane) { return std::max(plane.width, plane.height); };
    auto shortest = [](const Plane& plane) { return std::min(plane.width, plane.height); };
    while (std::max(longest(fromLevels.back()), longest(toLevels.back())) > coarsestSide &&
           std::min(shortest(fromLevels.back()), shortest(toLevels.back())) >= 2 * smallestSide) {
        fromLevels.push_back(halved(fromLevels.back()));
        toLevels.push_back(halved(toLevels.back()));
    }

    Best best;
    {
        const Plane& coarseFrom = fromLevels.back();
        const Plane& coarseTo = toLevels.back();
        const ShiftRange range = shiftRange(coarseFrom, coarseTo);
        for (int dy = range.minDy; dy <= range.maxDy; ++dy) {
            for (int dx = range.minDx; dx <= range.maxDx; ++dx)
                best.consider({dx, dy}, correlation(coarseFrom, coarseTo, {dx, dy}));
        }
    }
    if (!best.shift)
        return std::nullopt;

    for (std::size_t level = fromLevels.size() - 1; level-- > 0;) {
        const Plane& levelFrom = fromLevels[level];
        const Plane& levelTo = toLevels[level];
        const ShiftRange range = shiftRange(levelFrom, levelTo);
        const Shift centre{best.shift->dx * 2, best.shift->dy * 2};
        Best refined;
        for (int dy = centre.dy - refineRadius; dy <= centre.dy + refineRadius; ++dy) {
            for (int dx = centre.dx - refineRadius; dx <= centre.dx + refineRadius; ++dx) {
                if (range.contains({dx, dy}))
                    refined.consider({dx, dy}, correlation(levelFrom, levelTo, {dx, dy}));
            }
        }
        // Fine detail may be flat where the coarse copy was not; keep the coarse answer then.
        best = refined.shift ? refined : Best{Shift{centre}, best.score};
    }
    // Rows run downwards in the bitmap; the offset's dy runs upwards.
    return ZembVector{static_cast<double>(best.shift->dx), -static_cast<double>(best.shift->dy)};
}

}  // namespace ZembImageRegistration
