/*
 * Defines the serve settings in one table and turns their text values into a ServerConfig. Each
 * row of serveSettings pairs a key and its help with a function that checks one value and stores
 * it; the file reader checks keys against the table and the serve command makes its options from
 * it, so a new row appears in both. Values stay text until applyServeSettings walks the table, so
 * file and command line meet the same checks; the rules that span several settings come after. A
 * problem comes back as text for the user, an empty optional means success.
 */
#include "server/admin/serve_settings.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace server {

namespace {

/// HOST:PORT (an IP address, IPv6 in brackets); nullopt when it does not read.
std::optional<ListenAddress> parseListen(std::string_view listen) {
    // Split at the last colon, since an IPv6 address has colons too: [::1]:8080 gives [::1] and
    // 8080.
    const auto colon = listen.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto portText = listen.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, failure] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The parse has to use up the whole text, so 80x is refused, and 65536 fails as too large for
    // the 16-bit port. Port 0 passes.
    if (portText.empty() || failure != std::errc() || end != portText.data() + portText.size()) {
        return std::nullopt;
    }
    auto host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // A name would be looked up only when the listener opens; an address is known now.
    boost::system::error_code notAnAddress;
    // Only the error code matters here, as the host is kept as text. This overload reports through
    // the code instead of throwing. An empty host, as in :8080, fails too.
    boost::asio::ip::make_address(std::string(host), notAnAddress);
    if (notAnAddress) {
        return std::nullopt;
    }
    return ListenAddress{std::string(host), port};
}

/// A whole number of at least `least` (and at most `most`) from `value`.
std::optional<std::int64_t> count(std::string_view value, std::int64_t least, std::int64_t most) {
    std::int64_t number = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars takes no leading space or plus sign and stops at the first character that does
    // not fit, so the end test refuses 8x and 1.5. A number too large for 64 bits fails instead of
    // wrapping. -5 does read, and is then refused by a least of 0 or more.
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() || number < least ||
        number > most) {
        return std::nullopt;
    }
    return number;
}

// 1,099,511,627,776: the upper bound for counts and sizes that have no tighter one, far inside the
// signed 64-bit range.
constexpr std::int64_t anyCount = std::int64_t{1} << 40;
// 86,400,000 milliseconds, the longest time the millisecond settings take; session-lifetime
// derives its limit from it too.
constexpr std::int64_t aDay = 24 * 60 * 60 * 1000;

// The config field is a template argument, so one function serves the millisecond settings and
// each row names its field in the call. The row also gives the least value: 0 where zero is
// accepted, as for drain-timeout, and 1 where it is not.
template <auto member>
std::optional<std::string> milliseconds(std::string_view value, ServerConfig& config, std::string_view option,
                                        std::int64_t least) {
    const auto ms = count(value, least, aDay);
    if (!ms) {
        return "--" + std::string(option) + " wants milliseconds, " + std::to_string(least) + " to " +
               std::to_string(aDay);
    }
    config.*member = std::chrono::milliseconds(*ms);
    return std::nullopt;
}

/// The key in `file`; the problem, naming `option`, otherwise.
std::optional<std::string> readKey(std::string_view file, std::optional<base::SigningKey>& key,
                                   std::string_view option) {
    auto read = base::readSigningKey(std::string(file));
    if (!read) {
        return "--" + std::string(option) + ": " + read.error().message;
    }
    // Filled only after a good read, so a failure leaves the key as it was.
    key.emplace(std::move(*read));
    return std::nullopt;
}

/// Writes a second per key, as a decimal number of at least 0.
std::optional<std::string> rate(std::string_view value, double& field, std::string_view option) {
    // Starts below zero, so a text that sets no number cannot pass as a rate. 0.5 is accepted and
    // means one write every two seconds.
    double number = -1;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() || number < 0) {
        return "--" + std::string(option) + " wants writes a second, 0 for no limit";
    }
    field = number;
    return std::nullopt;
}

// The result starts with a space, so it can go straight after a help text: 5000 ms gives "
// (default 5000)".
std::string defaultMs(std::chrono::milliseconds value) {
    return " (default " + std::to_string(value.count()) + ")";
}

} // namespace

const std::vector<ServeSetting>& serveSettings() {
    // Built once, on the first call, and shared after that, so callers may keep the reference. The
    // defaults in the help texts are read from a default-made ServerConfig and follow its fields.
    // Row order matters: applyServeSettings works through it, and oidc-audience needs the issuers
    // in place first. The last member of a row, true in the two oidc rows, lets the setting be
    // given more than once.
    static const ServerConfig d;
    static const std::vector<ServeSetting> table{
        {"listen", "HOST:PORT",
         "IP address and port, e.g. [::1]:8080 (default " + d.address + ":" + std::to_string(d.port) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // Read into a local first, so address and port change together or not at all.
             const auto listen = parseListen(value);
             if (!listen) {
                 return "--listen wants an IP address and a port, e.g. 127.0.0.1:8080 or [::1]:8080";
             }
             config.address = listen->address;
             config.port = listen->port;
             return std::nullopt;
         }},
        {"web-root", "DIR",
         "serve the browser build's files (make web: build-web/web) at / on the game's port, beside its "
         "endpoints (default: none)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             std::error_code ec;
             // The error code overload makes a missing or unreadable folder count as not a folder
             // instead of throwing.
             if (value.empty() || !std::filesystem::is_directory(std::filesystem::path(value), ec)) {
                 return "--web-root wants a folder of the browser build's files, e.g. build-web/web; \"" +
                        std::string(value) + "\" is not one";
             }
             config.webRoot = std::string(value);
             return std::nullopt;
         }},
        {"metrics-listen", "HOST:PORT",
         "serve /metrics and /healthz there, e.g. 127.0.0.1:9090; keep it off the players' network "
         "(default: no metrics)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // Stored before the check, so a bad value leaves this empty; the returned problem
             // then makes serverConfig drop the whole config.
             config.metricsListen = parseListen(value);
             if (!config.metricsListen) {
                 return "--metrics-listen wants an IP address and a port, e.g. 127.0.0.1:9090";
             }
             return std::nullopt;
         }},
        {"console-listen", "HOST:PORT",
         "serve the operator console (its pages and /api/) there, e.g. 127.0.0.1:8081; never the game's "
         "port (default: no console)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             config.consoleListen = parseListen(value);
             if (!config.consoleListen) {
                 return "--console-listen wants HOST:PORT, e.g. 127.0.0.1:8081";
             }
             return std::nullopt;
         }},
        {"console-root", "DIR",
         "the console's built pages (default: share/purrvale-server/console beside the binary's bin/)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             config.consoleRoot = std::string(value);
             return std::nullopt;
         }},
        {"console-secure-cookie", "true|false",
         "mark the console's session cookie Secure; set it when operators reach the console over TLS "
         "through a proxy (default false)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // Takes these exact words only. In a settings file the value has to be quoted,
             // "true", as the reader takes texts and whole numbers but no JSON booleans.
             if (value != "true" && value != "false") {
                 return "--console-secure-cookie wants true or false";
             }
             config.consoleSecureCookie = value == "true";
             return std::nullopt;
         }},
        {"order-webhook", "URL",
         "POST each new order there as JSON, signed with --order-webhook-secret-file (default: none)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // Checks the scheme alone, in lower case; the rest of the URL is not looked at here.
             if (!value.starts_with("http://") && !value.starts_with("https://")) {
                 return "--order-webhook wants an http:// or https:// URL";
             }
             config.orderWebhook = std::string(value);
             return std::nullopt;
         }},
        {"order-webhook-secret-file", "FILE",
         "the secret the webhook's bodies are signed with (HMAC-SHA256), at least 32 bytes",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // Binary mode keeps the bytes as they are in the file, without line-end translation
             // on platforms that do it.
             std::ifstream in{std::string(value), std::ios::binary};
             if (!in) {
                 return "--order-webhook-secret-file: cannot read " + std::string(value);
             }
             std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             // Editors often end a file with a line break that is not part of the secret.
             // Stripping comes before the length check, so 31 characters and a newline, 32 bytes
             // on disk, are refused.
             while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) {
                 secret.pop_back();
             }
             if (secret.size() < 32) {
                 return "--order-webhook-secret-file: the secret in " + std::string(value) +
                        " is shorter than 32 bytes";
             }
             config.orderWebhookSecret = std::move(secret);
             return std::nullopt;
         }},
        {"threads", "N", "worker threads, 1 to 256 (default " + std::to_string(d.threads) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1, 256);
             if (!n) {
                 return "--threads wants a number from 1 to 256";
             }
             // The cast cannot lose anything, as count has held the number to 1 to 256.
             config.threads = static_cast<unsigned>(*n);
             return std::nullopt;
         }},
        {"queue-depth", "N",
         "store requests each lane holds waiting before it answers 503, at least 1 (default " +
             std::to_string(d.queueDepth) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1, anyCount);
             if (!n) {
                 return "--queue-depth wants a number of requests, at least 1";
             }
             config.queueDepth = static_cast<std::size_t>(*n);
             return std::nullopt;
         }},
        {"body-limit", "BYTES",
         "largest request body, at least 1024 (default " + std::to_string(d.bodyLimit) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1024, anyCount);
             if (!n) {
                 return "--body-limit wants a number of bytes, at least 1024";
             }
             config.bodyLimit = static_cast<std::size_t>(*n);
             return std::nullopt;
         }},
        {"max-connections", "N",
         "open connections; more are answered 503 (default " + std::to_string(d.maxConnections) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1, anyCount);
             if (!n) {
                 return "--max-connections wants a number, at least 1";
             }
             config.maxConnections = static_cast<std::size_t>(*n);
             return std::nullopt;
         }},
        {"connections-per-address", "N",
         "open connections from one client address (IPv6: one /64); more are answered 503; behind a "
         "proxy on this host, as many as --max-connections (default " +
             std::to_string(d.connectionsPerAddress) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1, anyCount);
             if (!n) {
                 return "--connections-per-address wants a number, at least 1";
             }
             config.connectionsPerAddress = static_cast<std::size_t>(*n);
             return std::nullopt;
         }},
        {"body-memory-per-address", "BYTES",
         "of --body-memory-limit, what the bodies being read from one client address may hold; more "
         "get 503 (default " +
             std::to_string(d.bodyMemoryPerAddress) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1024, anyCount);
             if (!n) {
                 return "--body-memory-per-address wants a number of bytes, at least 1024";
             }
             config.bodyMemoryPerAddress = static_cast<std::size_t>(*n);
             return std::nullopt;
         }},
        {"body-memory-limit", "BYTES",
         "bytes all request bodies being read may hold together; more get 503 (default " +
             std::to_string(d.bodyMemoryLimit) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             const auto n = count(value, 1024, anyCount);
             if (!n) {
                 return "--body-memory-limit wants a number of bytes, at least 1024";
             }
             config.bodyMemoryLimit = static_cast<std::size_t>(*n);
             return std::nullopt;
         }},
        {"idle-timeout", "MS", "how long a connection may wait for a request" + defaultMs(d.idleTimeout),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::idleTimeout>(value, config, "idle-timeout", 1);
         }},
        {"header-timeout", "MS",
         "how long a request's header may take from its first byte to its end" + defaultMs(d.headerTimeout),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::headerTimeout>(value, config, "header-timeout", 1);
         }},
        {"request-timeout", "MS",
         "how long reading a body or writing a reply may take" + defaultMs(d.requestTimeout),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::requestTimeout>(value, config, "request-timeout", 1);
         }},
        {"drain-timeout", "MS",
         "on SIGTERM or SIGINT, how long requests in flight may take to finish" + defaultMs(d.shutdownGrace),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::shutdownGrace>(value, config, "drain-timeout", 0);
         }},
        {"linger-time", "MS",
         "after an early 413 or 431, how long the rest of the request is read and dropped" +
             defaultMs(d.lingerTime),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::lingerTime>(value, config, "linger-time", 0);
         }},
        {"ready-timeout", "MS",
         "how long /readyz waits for a store write to start" + defaultMs(d.readyTimeout),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::readyTimeout>(value, config, "ready-timeout", 1);
         }},
        {"auth", "strict|open",
         "strict: calls on one account need that account's session (401 otherwise; the default); open: "
         "calls without a session are served, so any caller can change any account",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             if (value != "strict" && value != "open") {
                 return "--auth wants strict or open";
             }
             // serverConfig has set strict already, so in that flow only open changes the mode.
             config.auth.mode = value == "strict" ? AuthMode::strict : AuthMode::open;
             return std::nullopt;
         }},
        {"session-key-file", "FILE",
         "the key sessions are signed with, at least 32 bytes; the same on every instance",
         [](std::string_view value, ServerConfig& config) {
             return readKey(value, config.auth.sessionKey, "session-key-file");
         }},
        {"standin-key-file", "FILE", "the key the social login stand-in signs its tokens with",
         [](std::string_view value, ServerConfig& config) {
             return readKey(value, config.auth.standInKey, "standin-key-file");
         }},
        {"oidc-issuer", "URL",
         "an OpenID provider whose ID tokens start sessions; give one --oidc-audience per --oidc-issuer",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             if (!value.starts_with("https://") && !value.starts_with("http://")) {
                 return "--oidc-issuer wants the issuer's URL, e.g. https://login.example.com";
             }
             // The empty audience marks this issuer as still waiting for one; the oidc-audience
             // row looks for that mark.
             config.auth.oidcIssuers.push_back({std::string(value), {}});
             return std::nullopt;
         },
         true},
        {"oidc-audience", "CLIENT_ID",
         "the game's client id at the --oidc-issuer of the same position; its ID tokens must name it",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             auto& issuers = config.auth.oidcIssuers;
             // Pairs by position: with issuers A and B and audiences x and y, x goes to A, the
             // first without one, and y to B. A third audience finds no issuer left and is
             // refused. An empty value is refused too, as it would leave the issuer looking
             // unfilled.
             const auto open = std::find_if(issuers.begin(), issuers.end(),
                                            [](const OidcIssuer& issuer) { return issuer.audience.empty(); });
             if (value.empty() || open == issuers.end()) {
                 return "--oidc-audience wants a client id, one per --oidc-issuer";
             }
             open->audience = std::string(value);
             return std::nullopt;
         },
         true},
        {"session-lifetime", "S",
         "how long a session is valid, in seconds (default " +
             std::to_string(d.auth.sessionLifetime.count()) + ")",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // The upper limit is 86,400,000 * 30 / 1000 = 2,592,000 seconds. The product before
             // the division does not fit a signed 32-bit number, so aDay has to stay 64-bit.
             const auto seconds = count(value, 60, aDay * 30 / 1000);
             if (!seconds) {
                 return "--session-lifetime wants seconds, 60 to 30 days";
             }
             config.auth.sessionLifetime = std::chrono::seconds(*seconds);
             return std::nullopt;
         }},
        {"writes-per-address", "N",
         "writes a second per client address, bursts of twice that; 0: no limit (default)",
         [](std::string_view value, ServerConfig& config) {
             return rate(value, config.auth.writesPerAddress, "writes-per-address");
         }},
        {"writes-per-account", "N",
         "writes a second per account, bursts of twice that; 0: no limit (default)",
         [](std::string_view value, ServerConfig& config) {
             return rate(value, config.auth.writesPerAccount, "writes-per-account");
         }},
        {"access-log", "FILE", "append the JSON access log to FILE (default: into the service log)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             if (value.empty()) {
                 return "--access-log wants a file name";
             }
             config.accessLogFile = std::string(value);
             return std::nullopt;
         }},
        {"catalogue-cache-time", "MS",
         "how long a built catalogue reply is reused, 0 for never" + defaultMs(d.catalogueCacheTime),
         [](std::string_view value, ServerConfig& config) {
             return milliseconds<&ServerConfig::catalogueCacheTime>(value, config, "catalogue-cache-time", 0);
         }},
        {"earn-check", "hold|log|off",
         "a progress report that play could not have paid: hold marks the account for review and holds "
         "its orders (the default); log only logs a line; off finds nothing (the baselines are kept either "
         "way)",
         [](std::string_view value, ServerConfig& config) -> std::optional<std::string> {
             // Compared as exact words; an unknown word leaves earnCheck at what it was.
             if (value == "hold") {
                 config.earnCheck = EarnCheck::hold;
             } else if (value == "log") {
                 config.earnCheck = EarnCheck::log;
             } else if (value == "off") {
                 config.earnCheck = EarnCheck::off;
             } else {
                 return "--earn-check wants hold, log or off";
             }
             return std::nullopt;
         }},
        {"busy-timeout", "MS",
         "SQLite: how long a write waits for another process's lock before it fails" +
             defaultMs(d.storeBusyTimeout),
         [](std::string_view value, ServerConfig& config) {
             // serve hands this value to openFlaggedStore, before the server exists.
             return milliseconds<&ServerConfig::storeBusyTimeout>(value, config, "busy-timeout", 1);
         }},
    };
    return table;
}

// Turns the file into the key-to-texts form that serverConfig lays the command line over, without
// checking the values themselves; applyServeSettings does that. It stops at the first key it
// cannot take.
base::Result<ServeSettingValues> readServeSettingsFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return base::Error{"cannot read settings file " + file.string()};
    }
    // No parser callback, and exceptions off: broken JSON gives a discarded value, which the next
    // test turns into the same message as an array or a bare number.
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return base::Error{"settings file " + file.string() + " is not one JSON object"};
    }
    ServeSettingValues values;
    for (const auto& item : json.items()) {
        // Named, not a structured binding: a lambda below captures the key.
        const std::string key = item.key();
        const auto& value = item.value();
        const auto& table = serveSettings();
        // A misspelt key is an error here, since applyServeSettings looks up only the keys in the
        // table and would pass over it without a word.
        if (std::none_of(table.begin(), table.end(), [&](const ServeSetting& s) { return s.key == key; })) {
            return base::Error{"settings file " + file.string() + ": unknown setting \"" + key + "\""};
        }
        if (value.is_string()) {
            values[key] = {value.get<std::string>()};
        } else if (value.is_number_integer()) {
            // Written back as digits, 8 as "8", so it goes through the same check as a command
            // line value. A fraction is not an integer: a rate of 2.5 has to be given as a text.
            values[key] = {value.dump()};
        } else if (value.is_array() &&
                   std::all_of(value.begin(), value.end(),
                               [](const nlohmann::json& one) { return one.is_string(); }) &&
                   std::find_if(table.begin(), table.end(), [&](const ServeSetting& s) {
                       return s.key == key;
                   })->repeatable) {
            // The search in the condition above always finds a row, as an unknown key has returned
            // already. An empty array passes as well and gives no values, so the setting keeps its
            // default. An array for a setting that is not repeatable falls to the error below,
            // even with one entry.
            values[key] = value.get<std::vector<std::string>>();
        } else {
            return base::Error{"settings file " + file.string() + ": \"" + key +
                               "\" wants a text or a whole number"};
        }
    }
    return values;
}

// Values go in by table order, whatever order the file or command line had, and the first problem
// ends the work. The config may then be half filled, so a caller has to drop it, as serverConfig
// does.
std::optional<std::string> applyServeSettings(const ServeSettingValues& values, ServerConfig& config) {
    for (const auto& setting : serveSettings()) {
        if (const auto given = values.find(setting.key); given != values.end()) {
            // A setting given once has one text here; a repeatable one applies its texts in the
            // order given, which is what pairs issuers with audiences.
            for (const auto& value : given->second) {
                if (auto problem = setting.apply(value, config)) {
                    return problem;
                }
            }
        }
    }
    // The checks from here on look at more than one setting, so they wait until the values are in.
    // A secret without a webhook is let through.
    if (!config.orderWebhook.empty() && config.orderWebhookSecret.empty()) {
        return "--order-webhook needs --order-webhook-secret-file to sign its bodies with";
    }
    if (const auto& console = config.consoleListen) {
        const auto clashes = [&](const std::string& address, std::uint16_t port) {
            const auto wildcard = [](const std::string& a) {
                return a == "0.0.0.0" || a == "::" || a.empty();
            };
            return port != 0 && port == console->port &&
                   (address == console->address || wildcard(address) || wildcard(console->address));
        };
        if (clashes(config.address, config.port)) {
            return "--console-listen must not be the game's --listen address";
        }
        if (config.metricsListen && clashes(config.metricsListen->address, config.metricsListen->port)) {
            return "--console-listen must not be the --metrics-listen address";
        }
    }
    // Catches too few audiences: two issuers and one audience leave the second issuer empty, and
    // the message names it. Too many were refused in the oidc-audience row.
    for (const auto& issuer : config.auth.oidcIssuers) {
        if (issuer.audience.empty()) {
            return "--oidc-issuer " + issuer.issuer + " has no --oidc-audience";
        }
    }
    const auto& auth = config.auth;
    // Compares the key bytes and not the file names, so two files with the same content are
    // caught.
    if (auth.sessionKey && auth.standInKey && auth.sessionKey->bytes() == auth.standInKey->bytes()) {
        return "--session-key-file and --standin-key-file hold one key: whoever holds the stand-in's key "
               "could sign sessions; give them two";
    }
    return std::nullopt;
}

} // namespace server
