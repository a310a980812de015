#include "game/service/service_client.h"

#include "base/log.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace game {
namespace {

constexpr std::string_view sessionPath = "/auth/session";
constexpr long unauthorized = 401;
constexpr long notFound = 404;

/// A session as a header can carry it: printable ASCII without spaces.
bool isHeaderSafe(const std::string& token) {
    return !token.empty() &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

/// The session of a 200 reply {"session": TOKEN, "expires": SECONDS}; empty when it holds none.
std::string sessionOf(const std::string& reply) {
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and so ends as an empty session.
    const auto json = nlohmann::json::parse(reply, nullptr, false);
    if (!json.is_object() || !json.contains("session") || !json["session"].is_string()) {
        return {};
    }
    auto session = json["session"].get<std::string>();
    return isHeaderSafe(session) ? session : std::string();
}

/// What the session request got instead of a session, for the log line.
std::string sessionReplyText(const engine::HttpRequest& reply) {
    if (reply.status() == notFound) {
        return "the service has no sessions";
    }
    if (reply.isNetworkError() || reply.isHttpError()) {
        return reply.error();
    }
    return "the reply holds none";
}

} // namespace

ServiceCall::ServiceCall(Send sender, std::string session, unsigned generation)
    : m_send(std::move(sender)), m_session(std::move(session)), m_generation(generation) {
    send();
}

bool ServiceCall::needsRenewal() const {
    // A 401 on a call sent without a session is final, and so is a second 401 after the resend,
    // because m_renewalUsed is set by then.
    return m_http->done() && m_http->status() == unauthorized && !m_session.empty() && !m_renewalUsed;
}

void ServiceCall::resend(std::string session, unsigned generation) {
    // The new session must be stored before send(), which builds the header from m_session.
    m_session = std::move(session);
    m_generation = generation;
    m_renewalUsed = true;
    send();
}

void ServiceCall::send() {
    m_http = m_send(m_session.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Authorization: Bearer " + m_session});
}

ServiceClient::ServiceClient(engine::HttpClient& http, ServiceAddress address, platform::SocialSdk* social)
    : m_http(http), m_address(std::move(address)), m_social(social) {}

ServiceRequest ServiceClient::get(const GetEndpoint& endpoint) {
    // The URL is captured by value because the call may run this function again for a resend, long
    // after get has returned.
    return started([&http = m_http, url = urlOf(endpoint.path)](const std::vector<std::string>& headers) {
        return http.get(url, headers);
    });
}

ServiceRequest ServiceClient::started(ServiceCall::Send send) {
    // Takes in a session answer that has just arrived, so the new call already goes out with that
    // session.
    poll();
    auto call = std::make_shared<ServiceCall>(std::move(send), m_session, m_sessionGeneration);
    m_calls.push_back(call);
    return ServiceRequest(std::move(call));
}

// The session asked before stays in use until the answer is in: a call refused for it meanwhile
// waits for that answer.
void ServiceClient::askForSession() {
    m_sessionRequest.reset();
    const std::optional<platform::AccessToken> token =
        m_social != nullptr ? m_social->currentAccessToken() : std::nullopt;
    if (!token || token->tokenString.empty()) {
        base::Log::write("service: the social login gives no token to trade for a session; calls go without");
        m_session.clear();
        m_sessionOutcome = SessionOutcome::none;
        return;
    }
    m_sessionRequest = m_http.postForm(urlOf(sessionPath), {{"token", token->tokenString}});
}

bool ServiceClient::askingForSession() {
    settleSessionRequest();
    return m_sessionRequest != nullptr;
}

SessionOutcome ServiceClient::sessionOutcome() {
    settleSessionRequest();
    return m_sessionOutcome;
}

void ServiceClient::forgetSession() {
    m_session.clear();
    m_sessionRequest.reset();
    m_sessionOutcome = SessionOutcome::none;
}

void ServiceClient::settleSessionRequest() {
    if (!m_sessionRequest || !m_sessionRequest->done()) {
        return;
    }
    const engine::HttpRequest& reply = *m_sessionRequest;
    m_session.clear();
    // Anything but a session means a service that knows nothing of sessions, whatever it answers
    // (404, 405, an error page, no answer): calls go without one, and only a call that the
    // service then refuses (401) shows that it needed one.
    if (!reply.isNetworkError() && !reply.isHttpError()) {
        m_session = sessionOf(reply.text());
    }
    if (m_session.empty()) {
        base::Log::write("service: no session (" + sessionReplyText(reply) + "); calls go without");
        m_sessionOutcome = SessionOutcome::none;
    } else {
        base::Log::write("service: session granted");
        ++m_sessionGeneration;
        m_sessionOutcome = SessionOutcome::granted;
    }
    m_sessionRequest.reset();
}

// A call refused for the session it carried waits for one renewal, shared by every call refused
// for the same session; a call sent with an older session simply goes again with the current one.
void ServiceClient::poll() {
    settleSessionRequest();
    for (const auto& call : m_calls) {
        if (!call->needsRenewal()) {
            continue;
        }
        // Nothing is left to wait for: the renewal failed, no token was available, or the session
        // was forgotten.
        if (m_session.empty() && !m_sessionRequest) {
            call->giveUp();
        } else if (!m_session.empty() && m_sessionGeneration != call->m_generation) {
            // For example, a call sent with generation 1 and refused after generation 2 was
            // granted goes again at once, without asking for another session.
            call->resend(m_session, m_sessionGeneration);
        } else if (!m_sessionRequest) {
            // Only the first refused call gets here; once the request is out, later calls refused
            // for the same session match no branch and wait for its answer.
            base::Log::write("service: the session was refused; asking for a new one");
            askForSession();
        }
    }
    // A use count of 1 means only this list still holds the call. A finished call whose caller has
    // yet to read the reply therefore stays.
    std::erase_if(m_calls, [](const auto& call) { return call.use_count() == 1 && call->done(); });
}

std::size_t ServiceClient::unattendedCount() {
    poll();
    return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                  [](const auto& call) { return call.use_count() == 1; }));
}

std::optional<std::string> requestFailure(const ServiceCall& request) {
    if (request.isNetworkError() || request.isHttpError()) {
        return request.error();
    }
    return std::nullopt;
}

} // namespace game
