// The SQLite store's writes without HTTP, as the service runs them: 64 writes always in flight
// (the load bench's 64 connections, each sending its next write once its reply is out) through
// the store workers' writer, which commits them in groups (one transaction, a savepoint per
// write) and answers each once its group is on disk. The database file is in the system's temp
// folder (a real disk, so every group waits for its sync).
// The database starts as the load bench leaves it before its order run: 256 accounts with
// pictures, 50 catalogue items and some 100,000 audit rows, so that indexes are deep and an
// order's pages are scattered as in production. Orders/s here is what the store gives
// InsertBuyerOrder; bench/server/load.sh measures it through the whole service.
#include "base/log.h"
#include "server/service/store_workers.h"
#include "server/store/sqlite_store.h"
#include "server/store/store.h"
#include "tests/support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int accountCount = 256;
constexpr int itemCount = 50;
constexpr int groupSize = 48;      // warm-up writes per commit
constexpr int warmUpGroups = 2000; // ~100,000 audit rows of progress updates
constexpr int inFlight = 64;
constexpr int writesPerIteration = 4800;

std::string code(int account) {
    return "bench" + std::to_string(account);
}

class WriterBench {
public:
    WriterBench() {
        base::Log::setStderrEcho(std::nullopt);
        auto opened = server::openSqliteStore(m_folder.path().string());
        if (!opened) {
            m_error = opened.error().message;
            return;
        }
        m_store = std::move(*opened);
        const std::string picture(11000, 'A'); // the Base64 of an 8 KiB PNG
        for (int a = 0; a < accountCount; ++a) {
            (void)m_store->registerAccount({code(a), "Bench" + std::to_string(a), picture, code(a)});
        }
        for (int i = 1; i <= itemCount; ++i) {
            auto id = m_store->addCatalogueItem(
                {"Cat plush " + std::to_string(i), 10 * i, std::to_string(i) + ".99 EUR", std::nullopt},
                server::Actor::admin());
            if (!id) {
                m_error = id.error().message;
                return;
            }
            m_items.push_back({*id, 10 * i});
        }
        for (int g = 0; g < warmUpGroups; ++g) {
            commit(&WriterBench::update);
        }
    }

    const std::string& error() const { return m_error; }
    server::Store& store() { return *m_store; }

    /// One group commit of `groupSize` writes made by `write` (and synced); false when a write
    /// failed.
    bool commit(bool (WriterBench::*write)()) {
        std::vector<server::Store::GroupWrite> writes(groupSize,
                                                      {[this, write] { m_failed |= !(this->*write)(); }});
        std::size_t handedOut = 0;
        const auto group = m_store->writeTogether(
            [&]() { return handedOut < writes.size() ? &writes[handedOut++] : nullptr; });
        return group.ok() && m_store->syncWrites().ok() && !std::exchange(m_failed, false);
    }

    bool order() {
        const auto buyer = code(anyAccount());
        const auto& item =
            m_items[std::uniform_int_distribution<std::size_t>(0, m_items.size() - 1)(m_random)];
        const server::NewOrder order{
            buyer,      buyer,        item.id, "Cat plush " + std::to_string(item.coins / 10),
            item.coins, std::nullopt, ""};
        const auto placed = m_store->placeOrder(order, server::Actor::client());
        return placed && *placed == server::Refusal::none;
    }

    bool update() {
        // Enough for the orders that take their cost from it until the next update.
        const auto updated =
            m_store->updateProgress(code(anyAccount()), 1'000'000, 5, server::Actor::client());
        return updated && *updated == server::Refusal::none;
    }

private:
    struct Item {
        std::int64_t id;
        std::int32_t coins;
    };

    int anyAccount() { return std::uniform_int_distribution<int>(0, accountCount - 1)(m_random); }

    testsupport::TempFolder m_folder;
    std::unique_ptr<server::Store> m_store;
    std::vector<Item> m_items;
    std::mt19937 m_random{7};
    bool m_failed = false;
    std::string m_error;
};

/// Keeps `inFlight` writes made by `write` going through the store workers until `count` have
/// been answered; false when one of them failed.
class Clients {
public:
    Clients(WriterBench& bench, bool (WriterBench::*write)())
        : m_bench(bench), m_write(write), m_workers(server::StoreWorkers::Sizes{1, 1, 256}, bench.store()) {}

    bool run(int count) {
        {
            std::lock_guard lock(m_mutex);
            m_left = count;
            m_failed = false;
        }
        for (int c = 0; c < inFlight; ++c) {
            send();
        }
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_left <= 0 && m_sent == 0; });
        return !m_failed;
    }

private:
    void send() {
        {
            std::lock_guard lock(m_mutex);
            ++m_sent;
        }
        const bool queued = m_workers.submit(
            server::StoreAccess::write, {[this] {
                                             return server::Reply{(m_bench.*m_write)() ? 200u : 500u, "1"};
                                         },
                                         [this](server::Reply reply) { answered(reply); }});
        if (!queued) {
            answered(server::Reply{503, ""});
        }
    }

    void answered(const server::Reply& reply) {
        bool again = false;
        {
            std::lock_guard lock(m_mutex);
            --m_sent;
            m_failed |= reply.status != 200;
            again = --m_left > m_sent; // more left to answer than are on their way
        }
        if (again) {
            send();
        } else {
            m_done.notify_one();
        }
    }

    WriterBench& m_bench;
    bool (WriterBench::*m_write)();
    server::StoreWorkers m_workers;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_left = 0;
    int m_sent = 0;
    bool m_failed = false;
};

void runClients(benchmark::State& state, bool (WriterBench::*write)()) {
    WriterBench bench;
    if (!bench.error().empty()) {
        state.SkipWithError(bench.error().c_str());
        return;
    }
    Clients clients(bench, write);
    for (auto _ : state) {
        if (!clients.run(writesPerIteration)) {
            state.SkipWithError("a write failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * writesPerIteration);
}

void BM_SqliteOrdersWith64InFlight(benchmark::State& state) {
    runClients(state, &WriterBench::order);
}

void BM_SqliteUpdatesWith64InFlight(benchmark::State& state) {
    runClients(state, &WriterBench::update);
}

} // namespace

BENCHMARK(BM_SqliteOrdersWith64InFlight)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SqliteUpdatesWith64InFlight)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_MAIN();
