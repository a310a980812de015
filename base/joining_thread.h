#pragma once

#include <thread>
#include <utility>

namespace base {

/// A thread that is joined when it goes: what std::jthread gives, for the standard libraries
/// that lack it (the browser build's). No stop token: the work decides for itself when to end.
class JoiningThread {
public:
    JoiningThread() = default;
    template <typename Work> explicit JoiningThread(Work&& work) : m_thread(std::forward<Work>(work)) {}
    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        join();
        m_thread = std::move(other.m_thread);
        return *this;
    }
    ~JoiningThread() { join(); }

    void join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::thread m_thread;
};

} // namespace base
