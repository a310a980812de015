/*
 * Workers claim indexes from a shared counter and each fills only its own slot of a presized
 * vector, so no lock is needed.
 */
#include "game/shop/picture_batch.h"

#include "game/service/reply_values.h"

#include <algorithm>

namespace game {

PictureBatch::PictureBatch(std::vector<std::optional<std::string>> base64)
    : m_base64(std::move(base64)), m_pictures(m_base64.size()) {
    // Three pictures on eight hardware threads give three workers; an empty list gives none.
    const unsigned workers =
        std::min<unsigned>({maxWorkers, std::max(1u, std::thread::hardware_concurrency()),
                            static_cast<unsigned>(m_base64.size())});
    for (unsigned i = 0; i < workers; ++i) {
        m_workers.emplace_back([this] { work(); });
    }
}

PictureBatch::~PictureBatch() {
    m_stop.store(true);
    m_workers.clear();
}

void PictureBatch::work() {
    while (!m_stop.load()) {
        const std::size_t index = m_next.fetch_add(1);
        if (index >= m_base64.size()) {
            return;
        }
        if (m_base64[index]) {
            m_pictures[index] = pictureFromBase64(*m_base64[index]);
        }
        // Entries without text count too, otherwise done() would never become true.
        m_finished.fetch_add(1, std::memory_order_release);
    }
}

} // namespace game
