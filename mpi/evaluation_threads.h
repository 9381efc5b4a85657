#ifndef VARNO_MPI_EVALUATION_THREADS_H
#define VARNO_MPI_EVALUATION_THREADS_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads, each running at most one job at a time, so that a rank evaluates
// several designs at once while its calling thread keeps talking to the other ranks. The owner
// hands a job to a thread it knows to be idle and collects the threads whose job finished; a
// thread's number is the `worker` its jobs run as.
//
// A set of one has no thread of its own: start runs the job on the owner's thread, which would
// only wait for it otherwise, and so saves the two hand-overs between threads per job.
class EvaluationThreads {
   public:
    // The timeout of waitForFinished that waits as long as a job runs.
    static constexpr std::chrono::microseconds kNoTimeout{-1};

    explicit EvaluationThreads(int count);
    // Waits for the running jobs, then joins every thread.
    ~EvaluationThreads();
    EvaluationThreads(const EvaluationThreads&) = delete;
    EvaluationThreads& operator=(const EvaluationThreads&) = delete;

    int size() const { return count; }
    // Idle threads, initially all; start takes one, collectFinished gives them back.
    std::vector<int>& idle() { return idleThreads; }
    // Runs `job` on `thread`, which must be idle (it leaves the idle list); with a set of one,
    // runs it to its end.
    void start(int thread, std::function<void()> job);
    // Waits until a job has finished that was not collected yet, at most `timeout`
    // (kNoTimeout: no limit) and not at all when no job runs.
    void waitForFinished(std::chrono::microseconds timeout);
    // Appends the threads whose job has finished to `done` and to the idle list.
    void collectFinished(std::vector<int>& done);
    int running() const { return size() - static_cast<int>(idleThreads.size()); }

   private:
    struct Mailbox {
        std::function<void()> job;
        std::condition_variable wake;
    };
    void work(int thread);

    int count;
    std::mutex mutex;
    std::condition_variable finishedSignal;
    std::unique_ptr<Mailbox[]> mailboxes;
    std::vector<int> finished;  // guarded by mutex
    std::vector<int> idleThreads;
    bool stopping = false;
    std::vector<std::thread> threads;
};

#endif
