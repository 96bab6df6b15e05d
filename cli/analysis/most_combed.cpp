/*
 * Picks the frames with the most selected in one pass, copying a source only when it leads. Offer
 * holds the best frame of the current stretch; when a frame of another stretch comes, Settle moves
 * it among the kept ones, and Take settles the last stretch before sorting.
 */
#include "cli/analysis/most_combed.h"

#include <algorithm>
#include <cstring>

namespace cli {

namespace {

bool FewerSelected(const KeptFrame& a, const KeptFrame& b) {
    return a.job.counts.selected < b.job.counts.selected;
}

}  // namespace

bool MostCombed::Wanted(int64_t selected) const {
    // With a count of 0 the minimum below would be sought in an empty list.
    if (selected == 0 || count_ == 0) return false;
    if (kept_.size() < count_) return true;
    return selected >
           std::min_element(kept_.begin(), kept_.end(), FewerSelected)->job.counts.selected;
}

void MostCombed::Settle() {
    if (!best_) return;
    if (Wanted(best_->job.counts.selected)) {
        if (kept_.size() == count_)
            kept_.erase(std::min_element(kept_.begin(), kept_.end(), FewerSelected));
        kept_.push_back(std::move(*best_));
    }
    // Moving from it leaves the optional set, so it is emptied, or the next stretch would compare
    // against the old frame.
    best_.reset();
}

void MostCombed::Offer(const FrameJob& job, const uint8_t* source, size_t bytes,
                       const std::optional<double>& time) {
    const int stretch = job.number / spacing_;
    if (stretch != stretch_) {
        Settle();
        stretch_ = stretch;
    }
    const int64_t selected = job.counts.selected;
    // An equal count does not replace, so the earlier frame stays.
    if (!Wanted(selected) || (best_ && selected <= best_->job.counts.selected)) return;
    if (!best_) best_.emplace();
    // The storage of the stretch's best so far is reused.
    best_->job.number = job.number;
    best_->job.frame_line = job.frame_line;
    best_->job.counts = job.counts;
    if (best_->job.planes.capacity() < bytes) best_->job.planes.Grow(0, bytes);
    std::memcpy(best_->job.planes.data(), source, bytes);
    best_->time = time;
}

std::vector<KeptFrame> MostCombed::Take() {
    Settle();
    std::vector<KeptFrame> frames = std::move(kept_);
    kept_.clear();
    // Kept in stream order; the most selected first, the earlier of equals.
    std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) {
        return a.job.counts.selected > b.job.counts.selected;
    });
    return frames;
}

}  // namespace cli
