#pragma once

#include <cstdint>
#include <string_view>

namespace assets {

/// Deterministic generator for content made in code: the same id always yields the same art and
/// music. Not the game's random source; it never touches global state.
class SeededRandom {
public:
    explicit SeededRandom(std::string_view seedText) : m_state(hash(seedText)) {}
    explicit SeededRandom(std::uint64_t seed) : m_state(seed) {}

    /// splitmix64: tiny, fast, and good enough for placing spots and picking notes.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1).
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    /// Uniform integer in [0, count).
    int below(int count) {
        return count <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(count));
    }

    /// FNV-1a, so seeds follow from ids.
    static std::uint64_t hash(std::string_view text) {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (unsigned char c : text) {
            h = (h ^ c) * 0x100000001B3ull;
        }
        return h;
    }

private:
    std::uint64_t m_state;
};

} // namespace assets
