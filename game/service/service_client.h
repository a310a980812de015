#pragma once

#include "engine/net/http_client.h"
#include "game/service/endpoints.h"
#include "platform/social_sdk.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game {

class ServiceClient;

/// One call to the game service as it goes: its HTTP request and, when the service refuses the
/// session it carried (401) because that expired, one renewal of the session and one resend.
/// Read it as the HTTP request it ends with; nothing of it is final until `done`.
class ServiceCall {
public:
    using Send = std::function<std::unique_ptr<engine::HttpRequest>(const std::vector<std::string>& headers)>;

    /// Sends at once, with `session` (empty: none), the client's `generation`-th session.
    ServiceCall(Send sender, std::string session, unsigned generation);

    bool done() const { return m_http->done() && !needsRenewal(); }
    bool isNetworkError() const { return m_http->isNetworkError(); }
    bool isHttpError() const { return m_http->isHttpError(); }
    long status() const { return m_http->status(); }
    const std::string& error() const { return m_http->error(); }
    const std::string& text() const { return m_http->text(); }

private:
    friend class ServiceClient;
    /// Refused for its session, and its one renewal not yet used.
    bool needsRenewal() const;
    void send();
    void resend(std::string session, unsigned generation);
    /// Ends the call with the refusal it got.
    void giveUp() { m_renewalUsed = true; }

    Send m_send;
    std::string m_session; ///< the session it was sent with; empty: none
    unsigned m_generation;
    std::unique_ptr<engine::HttpRequest> m_http;
    bool m_renewalUsed = false;
};

/// A call to the game service, owned by the task that awaits it (use it as the HTTP request it
/// ends with). When the task ends before the reply, because its owner was removed or hidden, the
/// call is still carried out and only its reply is dropped: the service hears everything the
/// game sent, as it would from a phone whose screen moved on.
class ServiceRequest {
public:
    explicit ServiceRequest(std::shared_ptr<ServiceCall> call) : m_call(std::move(call)) {}
    ServiceRequest(ServiceRequest&&) noexcept = default;
    ServiceRequest& operator=(ServiceRequest&&) = delete;

    const ServiceCall& operator*() const { return *m_call; }
    const ServiceCall* operator->() const { return m_call.get(); }

private:
    std::shared_ptr<ServiceCall> m_call;
};

/// How asking for a session ended.
enum class SessionOutcome {
    granted,
    /// The service gave no session (it has none: 404, another error, a reply without one, no
    /// answer at all), or the social login gives no token: calls go without.
    none,
};

/// Starts every call to the game service, through the process's one HTTP client: a POST of one
/// text section per endpoint field, in the endpoint's order, or a GET of the bare URL. Once the
/// service granted a session, every call carries `Authorization: Bearer SESSION`; without one no
/// header is added. A call refused for an expired session is sent again once, after a renewal.
/// A world service: the runtime provides it (not owned) next to the HTTP client it wraps, polls
/// it each frame after that client, and components find it with `world().service<ServiceClient>()`.
/// The caller owns each request and awaits it in a task. The client keeps the calls whose tasks
/// ended until they finish, so it must outlive the world's tasks.
class ServiceClient {
public:
    /// `social` (may be null) gives the provider tokens traded for sessions; it must outlive the client.
    ServiceClient(engine::HttpClient& http, ServiceAddress address, platform::SocialSdk* social = nullptr);

    /// Posts `values` as the endpoint's fields, value i under field name i. Numbers go as their
    /// decimal text (writeInt). `extraHeaders` ("Name: value" lines) go with it and its resends.
    template <std::size_t N>
    ServiceRequest post(const PostEndpoint<N>& endpoint, std::array<std::string, N> values,
                        std::vector<std::string> extraHeaders = {}) {
        std::vector<engine::FormField> fields;
        fields.reserve(N);
        for (std::size_t i = 0; i < N; ++i) {
            fields.push_back({std::string(endpoint.fields[i]), std::move(values[i])});
        }
        std::string url = endpoint.atFriendsUrl ? m_address.friendsUrl : urlOf(endpoint.path);
        return started([&http = m_http, url = std::move(url), fields = std::move(fields),
                        extra = std::move(extraHeaders)](const std::vector<std::string>& headers) {
            std::vector<std::string> all = headers;
            all.insert(all.end(), extra.begin(), extra.end());
            return http.postForm(url, fields, all);
        });
    }

    ServiceRequest get(const GetEndpoint& endpoint);

    /// Trades the social login's current token for a session (POST /auth/session); the session
    /// asked for before is forgotten. `askingForSession` tells when the answer is in.
    void askForSession();
    bool askingForSession();
    /// How the last ask ended; `none` before any.
    SessionOutcome sessionOutcome();
    /// Calls go without a session from now on (log-out).
    void forgetSession();

    /// Advances the calls waiting for a renewed session; once a frame.
    void poll();

    const ServiceAddress& address() const { return m_address; }

    /// Calls whose tasks have ended and that are still running.
    std::size_t unattendedCount();

private:
    ServiceRequest started(ServiceCall::Send send);
    /// Reads the answer to the session request once it is in.
    void settleSessionRequest();

    std::string urlOf(std::string_view path) const { return m_address.baseUrl + std::string(path); }

    engine::HttpClient& m_http;
    ServiceAddress m_address;
    platform::SocialSdk* m_social;
    /// Every call not yet done, and the done ones only the client holds until the next look.
    std::vector<std::shared_ptr<ServiceCall>> m_calls;
    std::unique_ptr<engine::HttpRequest> m_sessionRequest;
    std::string m_session;
    /// Counts the sessions granted, so a call can tell a renewed session from the one refused.
    unsigned m_sessionGeneration = 0;
    SessionOutcome m_sessionOutcome = SessionOutcome::none;
};

/// Why a finished call counts as failed for the service's callers (a network error or an HTTP
/// error status), as text for their log line; nullopt when it succeeded.
std::optional<std::string> requestFailure(const ServiceCall& request);

} // namespace game
