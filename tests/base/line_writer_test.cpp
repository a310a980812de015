/*
 * Drives LineWriter through a Recorder that serves as both its sink and its drop report. Lines
 * pushed by the tests pass through the bounded queue to the writer's sink, where the Recorder
 * stores them under its mutex. Holding the Recorder blocks the sink, which lets a test fill the
 * queue to an exact count instead of relying on timing. Results are read after flush() or stop(),
 * once the queued lines have been delivered.
 */
#include "base/line_writer.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::LineWriter;
using namespace std::chrono_literals;

/// What a writer gave its sink and its drop report; the sink can be held shut to fill the queue.
class Recorder {
public:
    // Both callbacks capture this Recorder, so it must outlive the writer. The tests declare it
    // first, and locals are destroyed in reverse order.
    std::unique_ptr<LineWriter> writer(LineWriter::Limits limits) {
        return std::make_unique<LineWriter>(
            [this](std::span<const LineWriter::Line> batch) {
                std::unique_lock lock(m_mutex);
                // Counted and announced before the wait, so waitForBatches() can return while the
                // batch is still stuck here.
                ++m_batchesEntered;
                m_changed.notify_all();
                // Waiting gives up the mutex, so release() and the reading methods still get in
                // while the sink is held.
                m_changed.wait(lock, [&] { return !m_held; });
                for (const auto& line : batch) {
                    m_lines.push_back(line.text);
                }
            },
            [this](std::size_t dropped) {
                std::lock_guard lock(m_mutex);
                m_dropReports.push_back(dropped);
            },
            limits);
    }

    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    int batchesEntered() {
        std::lock_guard lock(m_mutex);
        return m_batchesEntered;
    }
    void waitForBatches(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_batchesEntered >= count; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<std::size_t> dropReports() {
        std::lock_guard lock(m_mutex);
        return m_dropReports;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_batchesEntered = 0;
    std::vector<std::string> m_lines;
    std::vector<std::size_t> m_dropReports;
};

LineWriter::Line line(std::string text) {
    return {std::move(text), base::Severity::info, {}, 0};
}

TEST(LineWriter, LinesOfManyThreadsBelowTheBoundAllArriveEachThreadsInItsOrder) {
    constexpr int threads = 8;
    constexpr int perThread = 5000;
    Recorder recorder;
    // The bound equals the total of 40000 lines, so none may be dropped even if the writer thread
    // never gets to run before the last push.
    auto writer = recorder.writer({threads * perThread, 3ms});
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                ASSERT_TRUE(writer->push(line(std::to_string(t) + " " + std::to_string(i))));
            }
        });
    }
    for (auto& thread : writers) {
        thread.join();
    }
    writer->flush();
    const auto lines = recorder.lines();
    ASSERT_EQ(lines.size(), std::size_t{threads * perThread});
    std::vector<int> next(threads, 0);
    for (const auto& text : lines) {
        // stoi stops at the blank: "3 17" gives thread 3, whose next expected number must then be
        // 17. Threads may interleave, but each one's own lines must stay in order.
        const int t = std::stoi(text);
        ASSERT_EQ(text, std::to_string(t) + " " + std::to_string(next[t]++));
    }
    EXPECT_TRUE(recorder.dropReports().empty());
}

TEST(LineWriter, AFullQueueDropsLinesAndSaysHowManyOnceRoomReturns) {
    Recorder recorder;
    auto writer = recorder.writer({4, 1ms});
    // Held before the first push, so the batch with "taken" is certain to get stuck in the sink.
    recorder.hold();
    ASSERT_TRUE(writer->push(line("taken")));
    recorder.waitForBatches(1); // the writer is stuck in its sink; the queue is empty
    for (const char* text : {"q1", "q2", "q3", "q4"}) {
        EXPECT_TRUE(writer->push(line(text)));
    }
    // The four places are used up, so push() refuses these at once and returns false; together
    // they make the single report of 3.
    for (const char* text : {"d1", "d2", "d3"}) {
        EXPECT_FALSE(writer->push(line(text)));
    }
    recorder.release();
    writer->flush();
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"taken", "q1", "q2", "q3", "q4"}));
    EXPECT_EQ(recorder.dropReports(), std::vector<std::size_t>{3});

    ASSERT_TRUE(writer->push(line("after")));
    writer->flush();
    EXPECT_EQ(recorder.lines().back(), "after");
    EXPECT_EQ(recorder.dropReports(), std::vector<std::size_t>{3}) << "the drop is reported once";

    // A line that must not be lost waits for room instead.
    const int before = recorder.batchesEntered();
    recorder.hold();
    ASSERT_TRUE(writer->push(line("taken again")));
    // Counts on from the batches so far, since how earlier lines were grouped into batches is not
    // fixed.
    recorder.waitForBatches(before + 1);
    for (const char* text : {"q5", "q6", "q7", "q8"}) {
        ASSERT_TRUE(writer->push(line(text)));
    }
    // The release has to come from another thread, because the next push blocks this one until the
    // queue has room.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        recorder.release();
    });
    EXPECT_TRUE(writer->push(line("kept"), true));
    releaser.join();
    writer->flush();
    EXPECT_EQ(recorder.lines().back(), "kept");
    EXPECT_EQ(recorder.dropReports().size(), 1u);
}

TEST(LineWriter, FlushAndStopDoNotWaitForTheGatheringAndLinesAfterStopAreWrittenAtOnce) {
    Recorder recorder;
    // Gathering longer than the test's timeout: only an early end gets these lines out.
    auto writer = recorder.writer({100, std::chrono::hours(1)});
    writer->push(line("flushed"));
    writer->flush();
    EXPECT_EQ(recorder.lines(), std::vector<std::string>{"flushed"});

    writer->push(line("queued 1"));
    writer->push(line("queued 2"));
    writer->stop();
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"flushed", "queued 1", "queued 2"}));
    // After stop() the line is in the sink when push() returns, so no flush is needed before
    // looking.
    writer->push(line("late"));
    EXPECT_EQ(recorder.lines().back(), "late");
}

} // namespace
