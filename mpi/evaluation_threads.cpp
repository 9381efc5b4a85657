/*
 * Hands jobs to numbered threads and reports them back: start fills a thread's mailbox, work runs
 * the job and lists the thread as finished, and collectFinished returns it to the idle list. One
 * mutex guards the mailboxes, the finished list and the stop flag. The idle list is read without
 * it, so start, the waits and the collecting belong to one owner thread.
 */
#include "mpi/evaluation_threads.h"

#include <algorithm>

EvaluationThreads::EvaluationThreads(int size)
    : count(size > 1 ? size : 1), mailboxes(new Mailbox[count]) {
    for (int thread = count - 1; thread >= 0; --thread) idleThreads.push_back(thread);  // 0 first
    if (count == 1) return;
    for (int thread = 0; thread < count; ++thread)
        threads.emplace_back([this, thread] { work(thread); });
}

EvaluationThreads::~EvaluationThreads() {
    std::vector<int> done;
    // running() also counts finished threads until they are collected, so waiting without
    // collecting would never end this loop.
    while (running() > 0) {
        waitForFinished(kNoTimeout);
        collectFinished(done);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a thread cannot miss it between testing its wait condition and
        // going to sleep.
        stopping = true;
    }
    for (int thread = 0; thread < static_cast<int>(threads.size()); ++thread)
        mailboxes[thread].wake.notify_one();
    for (std::thread& thread : threads) thread.join();
}

void EvaluationThreads::start(int thread, std::function<void()> job) {
    idleThreads.erase(std::find(idleThreads.begin(), idleThreads.end(), thread));
    if (threads.empty()) {
        job();
        std::lock_guard<std::mutex> lock(mutex);
        // Listed as finished like a threaded job, so the caller collects it the same way.
        finished.push_back(thread);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        mailboxes[thread].job = std::move(job);
    }
    mailboxes[thread].wake.notify_one();
}

void EvaluationThreads::waitForFinished(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto hasFinished = [this] { return !finished.empty(); };
    if (running() == 0) return;
    // A job that finished before the call satisfies the condition at once; a zero timeout returns
    // without waiting.
    if (timeout.count() < 0)
        finishedSignal.wait(lock, hasFinished);
    else if (timeout.count() > 0)
        finishedSignal.wait_for(lock, timeout, hasFinished);
}

void EvaluationThreads::collectFinished(std::vector<int>& done) {
    std::lock_guard<std::mutex> lock(mutex);
    done.insert(done.end(), finished.begin(), finished.end());
    idleThreads.insert(idleThreads.end(), finished.begin(), finished.end());
    finished.clear();
}

void EvaluationThreads::work(int thread) {
    Mailbox& mailbox = mailboxes[thread];
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        mailbox.wake.wait(lock, [&] { return stopping || mailbox.job; });
        if (!mailbox.job) return;  // stopping, with nothing left to run
        std::function<void()> job = std::move(mailbox.job);
        // A moved-from std::function may still test as non-empty, which would look like another
        // job.
        mailbox.job = nullptr;
        // Run unlocked, or the jobs would take turns and block the owner.
        lock.unlock();
        job();
        lock.lock();
        finished.push_back(thread);
        finishedSignal.notify_one();
    }
}
