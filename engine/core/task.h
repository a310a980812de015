#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
#else
// The browser build's libc++ (Emscripten 3.1) has the coroutine library only under its earlier name.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#endif
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

/// What a suspended task waits for. The task runner tests it once per frame, in the task phase.
struct TaskWait {
    enum class Kind { Ready, Seconds, Until, NextFrame };
    Kind kind = Kind::Ready;
    double resumeAtGameTime = 0;
    std::function<bool()> condition;
    std::uint64_t resumeAtFrame = 0;
    /// The condition is met by work outside the frame loop (a worker thread), which the frames
    /// cannot hurry: the harness's settle waits for it as for a reply.
    bool offFrame = false;
};

/// Shared by a started task and every task it awaits: the innermost coroutine to resume and its wait.
struct TaskContext {
    TaskWait wait;
    std::coroutine_handle<> current;
    double gameTimeNow = 0;
    std::uint64_t frameNow = 0;
};

/// A resumable procedure on the main thread. Start it with `Component::startTask`; it runs at once
/// up to its first wait, then resumes in the frame's task phase once the wait is over. Owning: the
/// frame is destroyed with the Task, never resumed after its owner's object is removed or deactivated.
/// A task may `co_await` another Task: the inner one runs at once and the outer resumes when it ends.
class [[nodiscard]] Task {
public:
    struct promise_type {
        TaskContext* context = nullptr;
        std::coroutine_handle<> continuation;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct FinalAwaiter {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                    promise_type& p = h.promise();
                    if (p.continuation) {
                        if (p.context != nullptr) {
                            p.context->current = p.continuation;
                        }
                        return p.continuation;
                    }
                    return std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return FinalAwaiter{};
        }
        void return_void() {}
        void unhandled_exception() noexcept;
    };

    /// An empty task, already done.
    Task() = default;
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool done() const { return !m_handle || m_handle.done(); }

    /// Runs this task inside the awaiting one.
    auto operator co_await() && noexcept {
        struct ChildAwaiter {
            std::coroutine_handle<promise_type> child;
            bool await_ready() const noexcept { return !child || child.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> parent) noexcept {
                TaskContext* context = parent.promise().context;
                child.promise().context = context;
                child.promise().continuation = parent;
                if (context != nullptr) {
                    context->current = child;
                    context->wait = {};
                }
                return child;
            }
            void await_resume() const noexcept {}
        };
        return ChildAwaiter{m_handle};
    }

private:
    friend class World;
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    void reset() {
        if (m_handle) {
            m_handle.destroy();
            m_handle = {};
        }
    }
    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
struct WaitAwaiter {
    TaskWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
        TaskContext* context = h.promise().context;
        if (context == nullptr) {
            return;
        }
        if (wait.kind == TaskWait::Kind::Seconds) {
            wait.resumeAtGameTime += context->gameTimeNow;
        }
        if (wait.kind == TaskWait::Kind::NextFrame) {
            wait.resumeAtFrame = context->frameNow + 1;
        }
        context->wait = std::move(wait);
        context->current = h;
    }
    void await_resume() const noexcept {}
};
} // namespace detail

/// Waits `seconds` of scaled game time (a time scale of 0 holds it).
inline detail::WaitAwaiter waitSeconds(double seconds) {
    TaskWait w;
    w.kind = TaskWait::Kind::Seconds;
    w.resumeAtGameTime = seconds;
    return {std::move(w)};
}

/// Waits until `condition` holds; it is tested once per frame, first in the next task phase.
/// This is also how a task waits for an HTTP request: `co_await waitUntil([&] { return req->done(); })`.
inline detail::WaitAwaiter waitUntil(std::function<bool()> condition) {
    TaskWait w;
    w.kind = TaskWait::Kind::Until;
    w.condition = std::move(condition);
    return {std::move(w)};
}

/// Waits until `condition` holds, as waitUntil, for work running on other threads (decoding,
/// loading): the frames go on meanwhile, and `World::tasksWaitingOffFrame` counts the task.
inline detail::WaitAwaiter waitForWork(std::function<bool()> condition) {
    detail::WaitAwaiter awaiter = waitUntil(std::move(condition));
    awaiter.wait.offFrame = true;
    return awaiter;
}

/// Waits for the next frame's task phase.
inline detail::WaitAwaiter nextFrame() {
    TaskWait w;
    w.kind = TaskWait::Kind::NextFrame;
    return {std::move(w)};
}

} // namespace engine
