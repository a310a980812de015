#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class HookList;

/// Keeps a hook registered on the world: destroying it (or `reset`) removes the hook, so nothing
/// registered outlives its owner. Declare it after what the hook reaches, so it goes first.
/// Move-only; it may outlive the world, and then holds nothing.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    /// Removes the hook now. A pass of its hooks that is running skips it; if it is the hook
    /// running, it finishes first.
    void reset();

private:
    friend class HookList;
    Subscription(std::weak_ptr<HookList> list, std::uint64_t id) : m_list(std::move(list)), m_id(id) {}

    std::weak_ptr<HookList> m_list;
    std::uint64_t m_id = 0;
};

/// The hooks of one kind, in the order they were added. A pass walks a snapshot: a hook added
/// during it first runs in the next pass, one removed during it is skipped, and a hook's function
/// is destroyed only once it has returned.
class HookList : public std::enable_shared_from_this<HookList> {
public:
    Subscription add(std::function<void()> run);
    void remove(std::uint64_t id);
    std::size_t size() const { return m_entries.size(); }
    void runAll() const;

private:
    struct Entry {
        std::uint64_t id;
        std::function<void()> run;
        bool removed;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::uint64_t m_nextId = 1;
};

} // namespace engine
