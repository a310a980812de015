#pragma once

#include <functional>
#include <string>

namespace platform {

enum class ShowResult { Failed, Skipped, Finished };

/// Receives the placement video SDK's notifications, on the main thread.
class VideoAdsListener {
public:
    virtual ~VideoAdsListener() = default;
    virtual void onVideoReady(const std::string& placementId) = 0;
    virtual void onVideoError(const std::string& message) = 0;
    virtual void onVideoStarted(const std::string& placementId) = 0;
    virtual void onVideoFinished(const std::string& placementId, ShowResult result) = 0;
};

/// Keeps a listener registered: destroying it removes the listener, so none outlives its owner.
class [[nodiscard]] ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ListenerRegistration(ListenerRegistration&& other) noexcept : m_remove(std::move(other.m_remove)) {
        other.m_remove = nullptr;
    }
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            m_remove = std::move(other.m_remove);
            other.m_remove = nullptr;
        }
        return *this;
    }
    ~ListenerRegistration() { reset(); }
    void reset() {
        if (m_remove) {
            m_remove();
            m_remove = nullptr;
        }
    }

private:
    std::function<void()> m_remove;
};

/// The placement video-ad SDK. A world service; main thread only.
class VideoAds {
public:
    virtual ~VideoAds() = default;

    /// Every registered listener hears every notification.
    virtual ListenerRegistration addListener(VideoAdsListener& listener) = 0;
    /// Starts initialisation; `isInitialized` turns true later.
    virtual void initialize(const std::string& gameId, bool testMode) = 0;
    virtual bool isInitialized() const = 0;
    /// Starts loading the placement; ready follows later.
    virtual void load(const std::string& placementId) = 0;
    virtual bool isReady(const std::string& placementId) const = 0;
    /// Plays the placement's video; started, then finished with its result, follow.
    virtual void show(const std::string& placementId) = 0;
};

} // namespace platform
