// Workers for concurrent frame requests: each request borrows one for the
// length of its work and gives it back, so no lock is held while it filters.
// The pool grows to the most requests that ever ran at once and no further.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrova_vs {

template <class Worker>
class WorkerPool {
  public:
    // A borrowed worker, given back when the lease ends.
    class Lease {
      public:
        Lease(WorkerPool& pool, std::unique_ptr<Worker> worker)
            : pool_(pool), worker_(std::move(worker)) {}
        ~Lease() { pool_.GiveBack(std::move(worker_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        Worker& operator*() const { return *worker_; }
        Worker* operator->() const { return worker_.get(); }

      private:
        WorkerPool& pool_;
        std::unique_ptr<Worker> worker_;
    };

    // An idle worker, or a new one from make() when every worker is busy.
    // make() runs without the lock; what it throws passes through.
    template <class Make>
    Lease Take(Make make) {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Worker> worker = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(worker));
            }
        }
        std::unique_ptr<Worker> worker = make();
        {
            // Room for every worker there is, so that giving one back never
            // allocates.
            const std::lock_guard lock(mutex_);
            idle_.reserve(workers_ + 1);
            ++workers_;
        }
        return Lease(*this, std::move(worker));
    }

    // Puts a worker made elsewhere into the pool. Throws std::bad_alloc.
    void Add(std::unique_ptr<Worker> worker) {
        const std::lock_guard lock(mutex_);
        idle_.reserve(workers_ + 1);
        ++workers_;
        idle_.push_back(std::move(worker));
    }

  private:
    void GiveBack(std::unique_ptr<Worker> worker) {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(worker));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> idle_;  // capacity: workers_
    size_t workers_ = 0;                         // made, idle or lent
};

}  // namespace kestrova_vs
