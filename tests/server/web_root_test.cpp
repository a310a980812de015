#include "tests/server/service_fixture.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <zlib.h>

namespace server::test {
namespace {

/// Bytes that compress as a build's script does: repeated words among noise.
std::string compressibleBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size) {
        bytes += random() % 4 == 0 ? std::to_string(random()) : "function module(memory) { return table; }\n";
    }
    bytes.resize(size);
    return bytes;
}

std::string gunzipped(const std::string& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return "";
    }
    std::string out;
    std::string chunk(64 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "";
}

/// A server whose game port serves a small browser build: the page, its script, the WASM, the
/// threads' worker and the data file, as `make web` names them.
class WebRootTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.webRoot = m_root.path().string();
        return config;
    }

    void SetUp() override {
        write("index.html",
              "<!doctype html><script src=\"page.js\"></script><script src=\"index.js\"></script>");
        write("index.js", compressibleBytes(300 * 1024, 1));
        write("index.wasm", std::string("\0asm", 4) + compressibleBytes(2 * 1024 * 1024, 2));
        write("index.worker.js", "importScripts('index.js');");
        write("index.data", compressibleBytes(64 * 1024, 3));
        ServiceTest::SetUp();
    }

    void write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((m_root.path() / name).parent_path());
        std::ofstream(m_root.path() / name, std::ios::binary | std::ios::trunc) << bytes;
        m_files[name] = bytes;
    }

    const std::filesystem::path& root() const { return m_root.path(); }
    const std::string& bytesOf(const std::string& name) { return m_files[name]; }

private:
    testsupport::TempFolder m_root;
    std::map<std::string, std::string> m_files;
};

TEST_P(WebRootTest, ThePagesFilesComeWithTheirTypesAndTheHeadersAThreadedWasmPageNeeds) {
    const std::vector<std::pair<std::string, std::string>> files{
        {"/", "text/html; charset=utf-8"},           {"/index.js", "text/javascript; charset=utf-8"},
        {"/index.wasm", "application/wasm"},         {"/index.worker.js", "text/javascript; charset=utf-8"},
        {"/index.data", "application/octet-stream"},
    };
    for (const auto& [path, type] : files) {
        // Twice: read from the disk, then from memory.
        for (int time = 0; time < 2; ++time) {
            const auto reply = client().get(path, {});
            ASSERT_EQ(reply.status, 200u) << path;
            EXPECT_EQ(reply.body, bytesOf(path == "/" ? "index.html" : path.substr(1))) << path;
            EXPECT_EQ(reply.contentType, type) << path;
            EXPECT_EQ(reply.header("cache-control"), "no-cache") << path;
            EXPECT_FALSE(reply.header("etag").empty()) << path;
            EXPECT_EQ(reply.header("cross-origin-opener-policy"), "same-origin") << path;
            EXPECT_EQ(reply.header("cross-origin-embedder-policy"), "require-corp") << path;
            EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << path;
            const auto policy = reply.header("content-security-policy");
            EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos) << policy;
            EXPECT_NE(policy.find("worker-src 'self'"), std::string::npos) << policy;
            EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
        }
    }
}

TEST_P(WebRootTest, ARepeatNamingTheValidatorIs304UntilTheFileChanges) {
    for (const Fields& encoding : {Fields{}, Fields{{"Accept-Encoding", "gzip"}}}) {
        const auto first = client().get("/index.wasm", encoding);
        ASSERT_EQ(first.status, 200u);
        Fields repeat = encoding;
        repeat.emplace_back("If-None-Match", first.header("etag"));
        const auto again = client().get("/index.wasm", repeat);
        EXPECT_EQ(again.status, 304u);
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.header("etag"), first.header("etag"));
    }
    const auto before = client().get("/index.wasm", {}).header("etag");
    // A rebuild's new WASM: another size, so another tag whatever the clock's resolution.
    write("index.wasm", std::string("\0asm", 4) + compressibleBytes(1024 * 1024, 4));
    const auto rebuilt = client().get("/index.wasm", {{"If-None-Match", before}});
    EXPECT_EQ(rebuilt.status, 200u);
    EXPECT_EQ(rebuilt.body, bytesOf("index.wasm"));
    EXPECT_NE(rebuilt.header("etag"), before);
}

TEST_P(WebRootTest, AClientThatTakesGzipGetsTheLargeFilesGzipped) {
    struct Case {
        std::string path;
        std::string acceptEncoding;
        bool gzipped;
    };
    const std::vector<Case> cases{
        {"/index.wasm", "gzip, deflate, br", true},
        {"/index.js", "br;q=1.0, gzip;q=0.8", true},
        {"/index.data", "*", true},
        {"/index.wasm", "gzip;q=0", false},
        {"/index.wasm", "", false},
        {"/index.worker.js", "gzip", false}, // too small to be worth it
    };
    for (const auto& c : cases) {
        const auto reply = client().get(c.path, {{"Accept-Encoding", c.acceptEncoding}});
        ASSERT_EQ(reply.status, 200u) << c.path;
        EXPECT_EQ(reply.header("content-encoding"), c.gzipped ? "gzip" : "")
            << c.path << " " << c.acceptEncoding;
        const auto& original = bytesOf(c.path.substr(1));
        if (c.gzipped) {
            EXPECT_LT(reply.body.size(), original.size() / 2) << c.path;
            EXPECT_EQ(gunzipped(reply.body), original) << c.path;
            EXPECT_EQ(reply.header("vary"), "Accept-Encoding") << c.path;
        } else {
            EXPECT_EQ(reply.body, original) << c.path;
        }
    }
}

TEST_P(WebRootTest, ColdRequestsForOneFileAtOnceAllGetItWhole) {
    std::vector<std::thread> clients;
    std::vector<std::string> bodies(8);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        clients.emplace_back([this, i, &bodies] {
            TestClient own(gameServer().port());
            bodies[i] = gunzipped(own.get("/index.wasm", {{"Accept-Encoding", "gzip"}}).body);
        });
    }
    for (auto& thread : clients) {
        thread.join();
    }
    for (const auto& body : bodies) {
        EXPECT_TRUE(body == bytesOf("index.wasm"));
    }
}

TEST_P(WebRootTest, NothingOutsideTheFolderIsServedAndTheEndpointsWinOverFiles) {
    const testsupport::TempFolder outside;
    std::ofstream(outside.path() / "secret.txt") << "secret";
    std::filesystem::create_symlink(outside.path() / "secret.txt", root() / "link.txt");
    std::filesystem::create_symlink(outside.path(), root() / "linked");
    write("healthz", "a file named like an endpoint");
    write("LoginData/SelectData.php", "a file named like an endpoint");
    const auto up = std::filesystem::relative(outside.path(), root()).string();
    for (const std::string& path : std::vector<std::string>{
             "/link.txt", "/linked/secret.txt", "/" + up + "/secret.txt", "/%2e%2e/secret.txt",
             "/..%2f" + up + "%2fsecret.txt", "/assets\\..\\index.html", "/missing.js", "/index.wasm/"}) {
        const auto reply = client().get(path, {});
        EXPECT_EQ(reply.status, 404u) << path;
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path;
    }
    EXPECT_EQ(client().get("/healthz").body, "ok\n");
    const auto catalogue = client().get("/LoginData/SelectData.php");
    EXPECT_EQ(catalogue.status, 200u);
    EXPECT_EQ(catalogue.body.find("a file named like"), std::string::npos);
    // A page's file keeps to GET: a POST to a path that is no endpoint is unknown, as before.
    EXPECT_EQ(client().post("/index.html", {{"a", "b"}}).status, 404u);
}

// The files need no store: SQLite only.
INSTANTIATE_TEST_SUITE_P(Sqlite, WebRootTest, ::testing::Values(Backend::sqlite), backendName);

class NoWebRootTest : public ServiceTest {};

TEST_P(NoWebRootTest, WithoutAWebRootTheGamesPortServesNoFiles) {
    EXPECT_EQ(client().get("/").status, 404u);
    EXPECT_EQ(client().get("/index.html").status, 404u);
    EXPECT_EQ(client().get("/healthz").body, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, NoWebRootTest, ::testing::Values(Backend::sqlite), backendName);

} // namespace
} // namespace server::test
