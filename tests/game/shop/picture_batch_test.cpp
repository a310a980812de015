/*
 * Checks that a PictureBatch decodes Base64 pictures with its workers, keeps each result at the
 * index of its text, and can be destroyed early. Results are read only once done() holds, which
 * waitFor() polls for.
 */
#include "game/shop/picture_batch.h"
#include "tests/game/shop/shop_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace game::test {
namespace {

void waitFor(const PictureBatch& batch) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!batch.done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
}

TEST(PictureBatch, DecodesEveryPictureInItsPlaceAndKeepsFailuresAndGaps) {
    std::vector<std::optional<std::string>> texts;
    for (int i = 0; i < 40; ++i) {
        // In each run of ten, number 3 is absent and number 7 is not Base64. The others have side
        // 4 + i, so a misplaced picture shows in its width.
        texts.push_back(i % 10 == 3   ? std::optional<std::string>()
                        : i % 10 == 7 ? "not base64!"
                                      : pngBase64(4 + i));
    }
    PictureBatch batch(texts);
    waitFor(batch);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const auto& picture = batch.picture(static_cast<std::size_t>(i));
        if (i % 10 == 3) {
            EXPECT_FALSE(picture.has_value());
        } else if (i % 10 == 7) {
            ASSERT_TRUE(picture.has_value());
            EXPECT_FALSE(picture->ok());
        } else {
            ASSERT_TRUE(picture.has_value() && picture->ok());
            EXPECT_EQ((*picture)->rectWidth, 4 + i);
        }
    }
    EXPECT_TRUE(PictureBatch({}).done());
}

TEST(PictureBatch, GoingAwayBeforeItIsDoneStopsAndJoinsItsWorkers) {
    // This much work makes it likely that the workers are still busy at the reset.
    std::vector<std::optional<std::string>> texts(400, pngBase64(128));
    auto batch = std::make_unique<PictureBatch>(texts);
    batch.reset(); // must neither hang nor leave a worker writing into freed memory
    SUCCEED();
}

} // namespace
} // namespace game::test
