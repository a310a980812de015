#pragma once

#include "base/joining_thread.h"
#include "base/result.h"
#include "engine/ui/presentation.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace game {

/// Base64 pictures decoded on worker threads, so a list's drawing pass only places them: a
/// catalogue of 200 pictures takes far longer to decode than a frame may last. Results keep their
/// order; one without a text stays empty. Destroying the batch stops the workers after the picture
/// each one is on and joins them.
class PictureBatch {
public:
    explicit PictureBatch(std::vector<std::optional<std::string>> base64);
    ~PictureBatch();
    PictureBatch(const PictureBatch&) = delete;
    PictureBatch& operator=(const PictureBatch&) = delete;

    /// Every picture is decoded (main thread; the results may be read from then on).
    bool done() const { return m_finished.load(std::memory_order_acquire) == m_pictures.size(); }
    /// Picture `index` as pictureFromBase64 gives it; nullopt when it had no text. Only once done.
    const std::optional<base::Result<engine::Sprite>>& picture(std::size_t index) const {
        return m_pictures[index];
    }

    /// Threads a batch uses at most.
    static constexpr unsigned maxWorkers = 4;

private:
    void work();

    std::vector<std::optional<std::string>> m_base64;
    std::vector<std::optional<base::Result<engine::Sprite>>> m_pictures;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_finished{0};
    std::atomic<bool> m_stop{false};
    std::vector<base::JoiningThread> m_workers;
};

} // namespace game
