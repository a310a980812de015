#pragma once

#include "server/http/game_server.h"
#include "server/store/store.h"
#include "tests/server/test_client.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace server::testing {
class ScratchDatabase;
}

namespace server::test {

enum class Backend { sqlite, postgres };

/// "Sqlite" / "Postgres", for parameterised test names.
std::string backendName(const ::testing::TestParamInfo<Backend>& info);
void PrintTo(Backend backend, std::ostream* out);

/// A fresh, empty place for one test's data: an SQLite data directory in a unique temporary
/// folder, or a database of its own on the PostgreSQL server named by the environment
/// variable PURRVALE_TEST_PG_URL. Everything is removed by the destructor.
class ScratchStore {
public:
    /// nullptr (with `whyNot` set) when the back end is not available here.
    static std::unique_ptr<ScratchStore> create(Backend backend, std::string& whyNot);
    ~ScratchStore();
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    const StoreConfig& config() const { return m_config; }
    /// A folder for the test's own files (pictures, …).
    const std::filesystem::path& tempDir() const { return m_temp.path(); }
    /// Runs SQL without parameters on the database outside the store, for a state no call
    /// makes (an earlier time); the first column of the first row, "" when none.
    std::string query(const std::string& sql) const;

private:
    ScratchStore();
    StoreConfig m_config;
    testsupport::TempFolder m_temp;
    std::unique_ptr<server::testing::ScratchDatabase> m_database;
};

/// An in-process server on an ephemeral loopback port over a scratch store, per back end.
/// Stopped and joined in TearDown.
class ServiceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Options for the server; tests that need other limits override it.
    virtual ServerConfig serverConfig() const;

    Store& store() { return m_server->store(); }
    GameServer& gameServer() { return *m_server; }
    TestClient& client() { return *m_client; }
    const ScratchStore& scratch() const { return *m_scratch; }

    /// Registers an account straight in the store (not over HTTP).
    void registerAccount(const std::string& fbid, const std::string& name, const std::string& code,
                         const std::string& image = "aW1n");
    /// Sets the coins of the account owning `code` straight in the store, as a progress report.
    void giveCoins(const std::string& code, std::int32_t coins);
    /// Adds a catalogue item straight in the store; returns its id.
    std::int64_t addItem(const std::string& title, std::int32_t coins, const std::string& price = "$1",
                         std::optional<std::string> picture = "cGlj");

private:
    std::unique_ptr<ScratchStore> m_scratch;
    std::unique_ptr<GameServer> m_server;
    std::unique_ptr<TestClient> m_client;
};

/// Instantiates a ServiceTest-derived suite for both back ends.
#define PURRVALE_ALL_BACKENDS(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Backends, Suite,                                                                                     \
        ::testing::Values(::server::test::Backend::sqlite, ::server::test::Backend::postgres),               \
        ::server::test::backendName)

} // namespace server::test
