#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

/// Carries notifications from the thread an SDK delivers them on to the game's main thread.
/// `post` may be called from any thread; `pump` runs on the main thread, once a frame.
class NotificationQueue {
public:
    void post(std::function<void()> notification);
    /// Runs everything posted so far, in order; what those post runs at the next pump.
    void pump();

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
};

/// The stand-in SDKs' own thread: it runs their timed work (a load that takes a while, an ad
/// that plays for some seconds) against a clock the main thread advances once a frame, and the
/// work posts its notifications into the queue. `advance` waits until the work due has run, so a
/// run with a fixed frame time delivers every notification in the same frame each time.
class SdkThread {
public:
    explicit SdkThread(NotificationQueue& queue);
    /// Stops the thread; work not yet due never runs.
    ~SdkThread();
    SdkThread(const SdkThread&) = delete;
    SdkThread& operator=(const SdkThread&) = delete;

    /// Main thread: posts `notification` from this thread `delaySeconds` from now.
    void notifyAfter(double delaySeconds, std::function<void()> notification);
    /// Main thread, once a frame: moves the clock on and waits until the work due has run.
    void advance(double seconds);
    /// Seconds since the thread started, by the main thread's clock.
    double now() const { return m_now; }

private:
    void run();

    NotificationQueue& m_queue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_caughtUp;
    /// Work by due time, then by order of scheduling.
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> m_work;
    std::uint64_t m_scheduled = 0;
    double m_now = 0;
    double m_ranUpTo = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace platform
