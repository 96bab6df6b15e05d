// A first-in first-out queue between threads, of a fixed capacity. Items are
// handed over: once pushed, an item belongs to whoever pops it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cli {

// T is default-constructible and movable. Its storage, and that of the
// threads waiting (at most `capacity` of them), is had when the queue is
// made, so that pushing and popping allocate nothing and never throw for
// want of memory: a run's threads hand frames over even when memory is out.
template <class T>
class BlockingQueue {
  public:
    explicit BlockingQueue(size_t capacity) : items_(capacity) { waiters_.reserve(capacity); }

    // To the back; or straight to the thread that began to wait last, so
    // that of several threads waiting, the one that ran last (whose memory
    // is warm) takes it, and threads the work does not need stay idle.
    // Throws std::length_error when the queue already holds `capacity`.
    void Push(T item) { Put(std::move(item), false); }
    // Ahead of every item queued: the next to be popped.
    void PushFront(T item) { Put(std::move(item), true); }

    // The oldest item; waits for one. Empty once the queue is closed and has
    // nothing left.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        if (count_ > 0) {
            T item = std::move(items_[first_]);
            first_ = (first_ + 1) % items_.size();
            --count_;
            return item;
        }
        if (closed_) return std::nullopt;
        Waiter waiter;
        waiters_.push_back(&waiter);  // within the capacity reserved
        waiter.ready.wait(lock, [&] { return waiter.item || closed_; });
        if (!waiter.item) waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
        return std::move(waiter.item);
    }

    // Wakes every waiter; what is left can still be popped.
    void Close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        for (Waiter* waiter : waiters_)
            waiter->ready.notify_one();
    }

  private:
    // A thread in Pop, and what it has been handed.
    struct Waiter {
        std::condition_variable ready;
        std::optional<T> item;
    };

    void Put(T item, bool front) {
        const std::lock_guard lock(mutex_);
        // Only an empty queue has waiters.
        if (!waiters_.empty()) {
            Waiter* waiter = waiters_.back();
            waiters_.pop_back();
            waiter->item = std::move(item);
            waiter->ready.notify_one();
            return;
        }
        if (count_ == items_.size()) throw std::length_error("BlockingQueue: full");
        if (front) {
            first_ = (first_ + items_.size() - 1) % items_.size();
            items_[first_] = std::move(item);
        } else {
            items_[(first_ + count_) % items_.size()] = std::move(item);
        }
        ++count_;
    }

    std::mutex mutex_;
    std::vector<T> items_;  // a ring: count_ items from first_ on
    size_t first_ = 0;
    size_t count_ = 0;
    std::vector<Waiter*> waiters_;  // in the order they began to wait
    bool closed_ = false;
};

}  // namespace cli
