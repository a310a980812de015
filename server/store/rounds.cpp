#include "server/store/rounds.h"

#include <algorithm>
#include <cstddef>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define PURRVALE_FIBER_ANNOTATIONS 1
#endif

namespace server::sql {

namespace {

// A request's handler with libpq and the log beneath it, in the sanitizers' larger frames too;
// the kernel commits only the pages a job touches.
constexpr std::size_t stackBytes = std::size_t{1} << 20;
// Stacks a thread keeps for its next group: as many as a group's writes, so a warm writer
// maps none.
constexpr std::size_t spareStacks = 128;

/// A job's stack, with a guard page below it so that running past its end faults.
class Stack {
public:
    Stack() = default;
    Stack(Stack&& other) noexcept
        : m_base(std::exchange(other.m_base, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}
    Stack& operator=(Stack&& other) noexcept {
        std::swap(m_base, other.m_base);
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
        if (m_base != nullptr) {
            munmap(m_base, m_bytes);
        }
    }

    /// A new stack; an empty one where the system has no memory for it.
    static Stack map() {
        Stack stack;
        const std::size_t bytes = stackBytes + guardBytes();
        void* base =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED) {
            return stack;
        }
        stack.m_base = base;
        stack.m_bytes = bytes;
        if (mprotect(base, guardBytes(), PROT_NONE) != 0) {
            return Stack();
        }
        return stack;
    }

    explicit operator bool() const { return m_base != nullptr; }
    void* bottom() const { return static_cast<char*>(m_base) + guardBytes(); }
    std::size_t size() const { return m_bytes - guardBytes(); }

private:
    static std::size_t guardBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

    void* m_base = nullptr;
    std::size_t m_bytes = 0;
};

thread_local std::vector<Stack> t_spareStacks;

Stack takeStack() {
    if (t_spareStacks.empty()) {
        return Stack::map();
    }
    Stack stack = std::move(t_spareStacks.back());
    t_spareStacks.pop_back();
    return stack;
}

} // namespace

struct Rounds::Fiber {
    Fiber(Rounds& of, const std::function<void()>& toRun, std::string keyed)
        : rounds(of), job(toRun), key(std::move(keyed)), stack(takeStack()) {}
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    Rounds& rounds;
    const std::function<void()>& job;
    const std::string key;
    Stack stack;
    ucontext_t context{};
    ucontext_t caller{}; ///< where the job returns to when it pauses or ends
    bool ended = false;
    std::exception_ptr failure;
#ifdef PURRVALE_FIBER_ANNOTATIONS
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
#endif

    ~Fiber() {
        // A stack whose job has not ended still holds its frames: it is not reused.
        if (ended && stack && t_spareStacks.size() < spareStacks) {
            t_spareStacks.push_back(std::move(stack));
        }
    }
};

namespace {

thread_local Rounds::Fiber* t_running = nullptr;

void runFiber() {
    Rounds::Fiber& fiber = *t_running;
#ifdef PURRVALE_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(nullptr, &fiber.callerBottom, &fiber.callerSize);
#endif
    try {
        fiber.job();
    } catch (...) {
        fiber.failure = std::current_exception();
    }
    fiber.ended = true;
#ifdef PURRVALE_FIBER_ANNOTATIONS
    __sanitizer_start_switch_fiber(nullptr, fiber.callerBottom, fiber.callerSize);
#endif
    // Returning resumes `caller`, the context's link.
}

} // namespace

Rounds::Rounds(const Connection& pipeline, std::function<void()> endOfRound)
    : m_pipeline(pipeline), m_endOfRound(std::move(endOfRound)) {}

Rounds::~Rounds() {
    try {
        finish();
    } catch (...) {
        // An exception already leaves the call that made these rounds; the jobs have ended.
    }
}

void Rounds::start(const std::function<void()>& job, const std::string& key) {
    const bool waits = key.empty() || std::ranges::any_of(m_paused, [&](const auto& fiber) {
                           return fiber->key.empty() || fiber->key == key;
                       });
    if (waits) {
        finish();
    }
    auto fiber = std::make_unique<Fiber>(*this, job, key);
    if (!fiber->stack) {
        // No memory for a stack: the job runs alone, as it would without rounds.
        finish();
        job();
        return;
    }
    getcontext(&fiber->context);
    fiber->context.uc_stack.ss_sp = fiber->stack.bottom();
    fiber->context.uc_stack.ss_size = fiber->stack.size();
    fiber->context.uc_link = &fiber->caller;
    makecontext(&fiber->context, runFiber, 0);
    Fiber& started = *fiber;
    m_paused.push_back(std::move(fiber));
    resume(started);
}

void Rounds::finish() {
    while (!m_paused.empty()) {
        round();
    }
}

void Rounds::round() {
    m_endOfRound();
    auto paused = std::exchange(m_paused, {});
    std::exception_ptr failure;
    for (auto& fiber : paused) {
        m_paused.push_back(std::move(fiber));
        try {
            resume(*m_paused.back());
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void Rounds::resume(Fiber& fiber) {
    Fiber* const outer = std::exchange(t_running, &fiber);
#ifdef PURRVALE_FIBER_ANNOTATIONS
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, fiber.stack.bottom(), fiber.stack.size());
#endif
    swapcontext(&fiber.caller, &fiber.context);
#ifdef PURRVALE_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
    t_running = outer;
    if (!fiber.ended) {
        return;
    }
    const auto failure = std::exchange(fiber.failure, nullptr);
    std::erase_if(m_paused, [&](const auto& paused) { return paused.get() == &fiber; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool Rounds::pause(const Connection& pipeline) {
    Fiber* const fiber = t_running;
    if (fiber == nullptr || &fiber->rounds.m_pipeline != &pipeline) {
        return false;
    }
#ifdef PURRVALE_FIBER_ANNOTATIONS
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, fiber->callerBottom, fiber->callerSize);
#endif
    swapcontext(&fiber->context, &fiber->caller);
#ifdef PURRVALE_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(fakeStack, &fiber->callerBottom, &fiber->callerSize);
#endif
    return true;
}

} // namespace server::sql
