// A first-in first-out queue between threads. Items are handed over: once
// pushed, an item belongs to whoever pops it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace cli {

template <class T>
class BlockingQueue {
  public:
    // To the back; or straight to the thread that began to wait last, so
    // that of several threads waiting, the one that ran last (whose memory
    // is warm) takes it, and threads the work does not need stay idle.
    void Push(T item) { Put(std::move(item), false); }
    // Ahead of every item queued: the next to be popped.
    void PushFront(T item) { Put(std::move(item), true); }

    // The oldest item; waits for one. Empty once the queue is closed and has
    // nothing left.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        if (!items_.empty()) {
            T item = std::move(items_.front());
            items_.pop_front();
            return item;
        }
        if (closed_) return std::nullopt;
        Waiter waiter;
        waiters_.push_back(&waiter);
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
        if (waiters_.empty()) {
            if (front)
                items_.push_front(std::move(item));
            else
                items_.push_back(std::move(item));
            return;
        }
        // Only an empty queue has waiters.
        Waiter* waiter = waiters_.back();
        waiters_.pop_back();
        waiter->item = std::move(item);
        waiter->ready.notify_one();
    }

    std::mutex mutex_;
    std::deque<T> items_;
    std::vector<Waiter*> waiters_;  // in the order they began to wait
    bool closed_ = false;
};

}  // namespace cli
