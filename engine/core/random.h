#pragma once

#include <cstdint>
#include <random>

namespace engine {

/// The runtime's one random generator. Seeded once (`--seed N`) so runs can be repeated.
class Random {
public:
    explicit Random(std::uint64_t seed = std::random_device{}()) : m_engine(seed) {}

    void reseed(std::uint64_t seed) { m_engine.seed(seed); }

    /// A whole number in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) {
            return minInclusive;
        }
        return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(m_engine);
    }

    /// A float in [minInclusive, maxInclusive].
    float range(float minInclusive, float maxInclusive) {
        if (maxInclusive <= minInclusive) {
            return minInclusive;
        }
        return std::uniform_real_distribution<float>(minInclusive, maxInclusive)(m_engine);
    }

    /// A float in [0, 1].
    float value() { return range(0.0f, 1.0f); }

private:
    std::mt19937_64 m_engine;
};

} // namespace engine
