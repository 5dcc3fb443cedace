#include "graphics/tree/FrameDamage.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kadrell {

namespace {

// At most this many rectangles are presented; more cost more than the area they save.
constexpr size_t kMaxRects = 8;
// Beyond this many pieces they are simply joined into one box.
constexpr size_t kMaxPieces = 96;
// Two rectangles are joined when that adds at most this many pixels...
constexpr int64_t kJoinSlack = 32 * 32;
// ...or at most this fraction of their own area.
constexpr double kJoinRatio = 0.25;
// A damage covering this much of the frame is drawn as the whole frame.
constexpr double kWholeFrame = 0.7;

int64_t area(const TRect<int>& r) {
    return int64_t(r.width()) * r.height();
}

bool empty(const TRect<int>& r) {
    return r.width() <= 0 || r.height() <= 0;
}

TRect<int> unite(const TRect<int>& a, const TRect<int>& b) {
    return TRect<int>::fromEdges(std::min(a.left(), b.left()), std::min(a.top(), b.top()),
                                 std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom()));
}

bool overlap(const TRect<int>& a, const TRect<int>& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

TRect<int> clipTo(const TRect<int>& r, int width, int height) {
    const int l = std::max(0, r.left()), t = std::max(0, r.top());
    const int rr = std::min(width - 1, r.right()), b = std::min(height - 1, r.bottom());
    if (rr < l || b < t) return TRect<int>(0, 0, 0, 0);
    return TRect<int>::fromEdges(l, t, rr, b);
}

// Pixels added by joining a and b (they may overlap, which only lowers the cost).
int64_t joinCost(const TRect<int>& a, const TRect<int>& b) {
    return area(unite(a, b)) - area(a) - area(b);
}

} // namespace

DamageRects frameDamage(const CFrameList& before, CFrameList& after) {
    const int width = after.width(), height = after.height();
    auto& now = after.entries();
    if (after.unbounded() || before.width() != width || before.height() != height) {
        for (FrameEntry& entry : now) entry.changed = true;
        return mergeDamage({TRect<int>(0, 0, width, height)}, width, height);
    }
    const auto& old = before.entries();
    // Pair each entry with one of the same layer in the frame before: at the same index when
    // it is there (the usual case, nothing to look up), else the first one left.
    constexpr int kNone = -1;
    std::vector<int> pair(now.size(), kNone);
    std::vector<bool> matched(old.size(), false);
    bool allPaired = true;
    for (size_t i = 0; i < now.size(); ++i) {
        if (i < old.size() && old[i].layer == now[i].layer) {
            pair[i] = int(i);
            matched[i] = true;
        } else {
            allPaired = false;
        }
    }
    if (!allPaired) {
        std::vector<std::pair<const CLayer*, int>> left; // by layer, then index
        for (size_t i = 0; i < old.size(); ++i)
            if (!matched[i]) left.emplace_back(old[i].layer, int(i));
        std::sort(left.begin(), left.end());
        for (size_t i = 0; i < now.size(); ++i) {
            if (pair[i] != kNone) continue;
            auto it = std::lower_bound(left.begin(), left.end(), std::make_pair(static_cast<const CLayer*>(now[i].layer), 0));
            while (it != left.end() && it->first == now[i].layer && matched[size_t(it->second)]) ++it;
            if (it == left.end() || it->first != now[i].layer) continue;
            pair[i] = it->second;
            matched[size_t(it->second)] = true;
        }
    }
    DamageRects rects;
    int latest = -1; // the largest earlier index of the entries paired so far
    for (size_t i = 0; i < now.size(); ++i) {
        FrameEntry& entry = now[i];
        if (pair[i] == kNone) {
            entry.changed = true;
            rects.push_back(entry.bounds);
            continue;
        }
        const FrameEntry& previous = old[size_t(pair[i])];
        // Drawn in another order relative to a layer before it: where they overlap, the other
        // one may now be below instead of above.
        const bool reordered = pair[i] < latest;
        latest = std::max(latest, pair[i]);
        entry.changed = reordered || entry.contentChanged() || !entry.samePlacementAs(previous);
        if (entry.changed) {
            rects.push_back(previous.bounds);
            rects.push_back(entry.bounds);
        }
    }
    for (size_t i = 0; i < old.size(); ++i)
        if (!matched[i]) rects.push_back(old[i].bounds);
    return mergeDamage(std::move(rects), width, height);
}

DamageRects mergeDamage(DamageRects rects, int width, int height) {
    DamageRects pieces;
    pieces.reserve(rects.size());
    for (const TRect<int>& r : rects) {
        const TRect<int> clipped = clipTo(r, width, height);
        if (!empty(clipped)) pieces.push_back(clipped);
    }
    if (pieces.empty()) return {};
    if (pieces.size() > kMaxPieces) {
        TRect<int> box = pieces.front();
        for (const TRect<int>& r : pieces) box = unite(box, r);
        pieces = {box};
    }
    // Join overlapping pieces always (they are drawn once each), and close ones when that adds
    // little; then the cheapest pairs while there are too many.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < pieces.size() && !joined; ++i)
            for (size_t j = i + 1; j < pieces.size() && !joined; ++j) {
                const TRect<int>& a = pieces[i];
                const TRect<int>& b = pieces[j];
                const int64_t cost = joinCost(a, b);
                if (overlap(a, b) || cost <= kJoinSlack ||
                    double(cost) <= kJoinRatio * double(area(a) + area(b))) {
                    pieces[i] = unite(a, b);
                    pieces.erase(pieces.begin() + std::ptrdiff_t(j));
                    joined = true;
                }
            }
        if (!joined && pieces.size() > kMaxRects) {
            size_t bestI = 0, bestJ = 1;
            int64_t best = INT64_MAX;
            for (size_t i = 0; i < pieces.size(); ++i)
                for (size_t j = i + 1; j < pieces.size(); ++j)
                    if (const int64_t cost = joinCost(pieces[i], pieces[j]); cost < best) {
                        best = cost;
                        bestI = i;
                        bestJ = j;
                    }
            pieces[bestI] = unite(pieces[bestI], pieces[bestJ]);
            pieces.erase(pieces.begin() + std::ptrdiff_t(bestJ));
            joined = true;
        }
    }
    int64_t total = 0;
    for (const TRect<int>& r : pieces) total += area(r);
    if (double(total) >= kWholeFrame * double(int64_t(width) * height))
        return {TRect<int>(0, 0, width, height)};
    return pieces;
}

}  // namespace kadrell
