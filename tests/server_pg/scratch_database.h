#pragma once

#include <string>
#include <string_view>

namespace server::testing {

/// The test cluster's URL from PURRVALE_TEST_PG_URL; empty when the tests run without one.
std::string testClusterUrl();

/// `url` with its database name replaced by `database` (the URL's other parts kept).
std::string withDatabase(std::string_view url, std::string_view database);

/// A database of its own for one test, created on the test cluster and dropped (with the
/// connections still open to it) when the object goes. Tests running in parallel each get
/// one, so none sees another's rows.
class ScratchDatabase {
public:
    explicit ScratchDatabase(std::string clusterUrl);
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    ~ScratchDatabase();

    /// Empty when the database could not be made; `failure` then says why.
    const std::string& url() const { return m_url; }
    const std::string& failure() const { return m_failure; }
    const std::string& name() const { return m_name; }

    /// Runs SQL without parameters as the test's own connection; returns the first column
    /// of the first row ("" when none), or "ERROR: …".
    std::string query(std::string_view sql) const;

private:
    std::string m_clusterUrl;
    std::string m_name;
    std::string m_url;
    std::string m_failure;
};

} // namespace server::testing
