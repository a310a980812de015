#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace platform {

/// The query of a redirect to the loopback listener, by parameter name (percent-decoded).
using CallbackQuery = std::map<std::string, std::string, std::less<>>;

/// The loopback redirect of a native app's browser login: an HTTP listener on 127.0.0.1 and an
/// ephemeral port, on its own thread, that answers GET /callback with a page telling the person
/// to close the tab and hands the query to `onCallback` (on the listener's thread, once). Other
/// paths get 404. Destroying it stops and joins the thread.
class LoopbackCallback {
public:
    using OnCallback = std::function<void(CallbackQuery)>;

    /// Listening, or not (`listening()` false) when no socket could be bound.
    explicit LoopbackCallback(OnCallback onCallback);
    ~LoopbackCallback();
    LoopbackCallback(const LoopbackCallback&) = delete;
    LoopbackCallback& operator=(const LoopbackCallback&) = delete;

    bool listening() const { return m_listener >= 0; }
    /// "http://127.0.0.1:<port>/callback".
    std::string redirectUri() const;

    /// The page the browser shows after the redirect.
    static constexpr const char* closingPage =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Purrvale</title></head>"
        "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\">"
        "<h1>Back to Purrvale</h1><p>You can close this tab.</p></body></html>";

private:
    void serve();
    void answer(int connection);

    OnCallback m_onCallback;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    bool m_answered = false; ///< listener thread only
    std::thread m_thread;    // last: it uses everything above
};

/// The parameters of a URL query ("a=1&b=%20"), percent- and "+"-decoded; the last of a repeated
/// name wins.
CallbackQuery parseQuery(std::string_view query);

} // namespace platform
