/*
 * Works out from clock times how rising texts fly and how changed numbers count to their new
 * value. A frame runs `beginFrame`, then `flights` and `shown` while drawing, then `endFrame`. The
 * frame counter links them: `shown` stamps an easing with it, and `endFrame` drops those with an
 * older stamp.
 */
#include "engine/frontend/feedback.h"

#include "engine/core/game_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine::frontend {
namespace {

constexpr float riseHeight = 1.1f;
constexpr double popSeconds = 0.08;
constexpr double fadeFrom = 0.6; // of the flight

/// The text's whole number, when it is one.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text: "-12" counts, while "12 gold", an empty text or a value
    // beyond 64 bits does not.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<RisingPose> risingPoseAt(double age) {
    if (age < 0 || age >= RisingTexts::seconds) {
        return std::nullopt;
    }
    const double t = age / RisingTexts::seconds;
    RisingPose pose;
    // Rises fast and slows down: halfway through the flight the text is at 0.75 of its height.
    pose.rise = riseHeight * static_cast<float>(1 - (1 - t) * (1 - t));
    // Opaque until 0.6 of the flight, then fading evenly: at 0.8 the opacity is 0.5.
    pose.alpha = t < fadeFrom ? 1.0f : static_cast<float>(1 - (t - fadeFrom) / (1 - fadeFrom));
    pose.scale = age < popSeconds ? static_cast<float>(0.6 + 0.4 * age / popSeconds) : 1.0f;
    return pose;
}

std::int64_t easedNumber(std::int64_t from, std::int64_t to, double age) {
    if (age >= numberEaseSeconds || from == to) {
        return to;
    }
    const double t = std::max(0.0, age / numberEaseSeconds);
    // Counting from 0 to 100, half the time gives 0.875 of the way, shown as 88.
    const double k = 1 - (1 - t) * (1 - t) * (1 - t);
    return from + static_cast<std::int64_t>(std::lround(static_cast<double>(to - from) * k));
}

void FeedbackTracker::beginFrame(double now, std::vector<RisingText> raised) {
    ++m_frame;
    m_now = now;
    std::erase_if(m_raised, [&](const Raised& r) { return !risingPoseAt(now - r.since); });
    for (RisingText& text : raised) {
        m_raised.push_back({std::move(text), now});
    }
}

std::vector<FeedbackTracker::Flight> FeedbackTracker::flights() const {
    std::vector<Flight> out;
    for (const Raised& r : m_raised) {
        if (const auto pose = risingPoseAt(m_now - r.since)) {
            out.push_back({r.text, *pose});
        }
    }
    return out;
}

std::string FeedbackTracker::shown(const Text& text) {
    const std::optional<std::int64_t> target = text.easesNumber ? wholeNumber(text.text) : std::nullopt;
    if (!target) {
        return text.text;
    }
    auto [it, added] = m_easings.try_emplace(&text);
    Easing& e = it->second;
    // The handle tells a new text at a reused address from the old one. Starting with `from` equal
    // to `to` shows the value at once, without a count.
    if (added || !(e.object == text.object().handle())) {
        e = {text.object().handle(), *target, *target, m_now, m_frame};
    } else if (*target != e.to) {
        // The new count sets out from the number now on screen, so this is worked out before `to`
        // and `since` are overwritten.
        e.from = easedNumber(e.from, e.to, m_now - e.since);
        e.to = *target;
        e.since = m_now;
    }
    e.lastFrame = m_frame;
    return std::to_string(easedNumber(e.from, e.to, m_now - e.since));
}

void FeedbackTracker::endFrame() {
    std::erase_if(m_easings, [&](const auto& entry) { return entry.second.lastFrame != m_frame; });
}

} // namespace engine::frontend
