/*
 * Imitates a social login provider locally. Requests do not answer directly: they queue a closure
 * with a due time, and the world's pre-frame hook advances an unscaled clock and runs what has
 * come due, so handlers run at the start of a frame. The session is the shared state: a login sets
 * it and saves it to a JSON file, `init` restores it, and tokens and graph replies are built from
 * it. Without a configured id or picture, both are derived from a hash, so the same name gives the
 * same player.
 */
#include "platform/social_stand_in.h"

#include "base/files.h"
#include "base/log.h"
#include "base/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace platform {
namespace {

// Queries are matched as whole strings: the same fields in another order get the "unknown path"
// error.
constexpr std::string_view profileQuery = "/me?fields=id,name";
constexpr std::string_view pictureQuery = "/me/picture?type=square";
/// The second graph reply comes this much after the first, so the order is the configured one.
constexpr double secondReplyLag = 0.25;
constexpr std::size_t maxStateFileBytes = 1024 * 1024;

// 64-bit FNV-1a. The multiplication is meant to wrap modulo 2^64. Account ids depend on these
// values being the same everywhere, which std::hash does not promise; changing the function would
// change the ids made from names.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211u;
    }
    return hash;
}

/// Fifteen digits, as the real provider's ids have, the same for a name on every device.
std::string accountIdForName(const std::string& name) {
    constexpr std::uint64_t smallest = 100000000000000u;
    // The remainder is at most 899999999999999, so the sum lies between 100000000000000 and
    // 999999999999999: fifteen digits with no leading zero.
    return std::to_string(smallest + fnv1a(name) % (9 * smallest));
}

struct Rgb {
    std::uint8_t r, g, b;
};

/// A bright colour from a hue in 0..359.
Rgb hueColour(std::uint32_t hue) {
    // `h` is the position on a colour wheel of six sectors, and `x` the channel that rises or
    // falls within a sector. Hue 90 gives h = 1.5 and x = 0.5, so case 1 sets r = 0.5, g = 1, b =
    // 0, which `channel` turns into 160, 240, 80.
    const float h = static_cast<float>(hue % 360) / 60.0f;
    const float x = 1.0f - std::abs(std::fmod(h, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = 1, g = x;
        break;
    case 1:
        r = x, g = 1;
        break;
    case 2:
        g = 1, b = x;
        break;
    case 3:
        g = x, b = 1;
        break;
    case 4:
        r = x, b = 1;
        break;
    default:
        r = 1, b = x;
        break;
    }
    // Maps 0..1 to 80..240, so no channel gets fully dark or overflows a byte.
    const auto channel = [](float v) { return static_cast<std::uint8_t>(80 + v * 160); };
    return {channel(r), channel(g), channel(b)};
}

} // namespace

base::Texture generatedProfilePicture(const std::string& accountId, int side) {
    const auto hash = static_cast<std::uint32_t>(fnv1a(accountId));
    const Rgb background = hueColour(hash);
    // Other bits of the hash choose the head's hue, so it varies separately from the background.
    // After the shift at most 23 bits are left, so adding 150 cannot wrap.
    const Rgb head = hueColour((hash >> 9) + 150);
    base::Texture picture{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4)};
    const float centre = static_cast<float>(side) / 2;
    const float radius = static_cast<float>(side) * 0.3f;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float dx = static_cast<float>(x) - centre;
            const float dy = static_cast<float>(y) - centre * 1.15f;
            const bool inHead = dx * dx + dy * dy <= radius * radius;
            // Two ears: triangles standing on the head's upper half.
            const float earY = centre * 1.15f - radius * 0.55f - static_cast<float>(y);
            // `earY` is the height above the ear's base, `earX` the distance from its middle line;
            // the absolute value of `dx` mirrors one ear into two. The half-width shrinks from 0.4
            // of the radius at the base to 0.025 at the top.
            const float earX = std::abs(dx) - radius * 0.62f;
            const bool inEar =
                earY >= 0 && earY <= radius * 0.75f && std::abs(earX) <= radius * 0.4f - earY * 0.5f;
            const bool inEye = std::abs(std::abs(dx) - radius * 0.4f) < radius * 0.12f &&
                               std::abs(dy + radius * 0.1f) < radius * 0.15f;
            // The eyes lie inside the head, so they must be tested first or the head's colour
            // would cover them.
            const Rgb c = inEye ? Rgb{40, 30, 30} : (inHead || inEar) ? head : background;
            std::uint8_t* pixel = &picture.rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            pixel[0] = c.r;
            pixel[1] = c.g;
            pixel[2] = c.b;
            pixel[3] = 255;
        }
    }
    return picture;
}

// The hook captures `this`. `m_hook` is the last member declared, so it is registered once
// everything `deliverDue` uses exists, and is destroyed before any of it.
SocialStandIn::SocialStandIn(engine::World& world, SocialStandInOptions options,
                             std::unique_ptr<ProfilePrompt> prompt)
    : m_world(world), m_options(std::move(options)), m_prompt(std::move(prompt)),
      m_hook(world.addPreFrameHook([this] { deliverDue(); })) {}

// The due time counts from `m_clock`, which moves only in `deliverDue`; a delay of 0 therefore
// means the next run of the hook, not an immediate call.
void SocialStandIn::later(double seconds, std::function<void()> deliver) {
    m_pending.push_back({m_clock + seconds, std::move(deliver)});
}

// Delivers in due order; a reply queued by a handler waits at least until the next frame.
void SocialStandIn::deliverDue() {
    m_clock += m_world.unscaledDeltaTime();
    std::vector<Pending> due;
    // The sort must be stable: replies with the same due time keep the order they were queued in.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
    const auto firstLater = std::find_if(m_pending.begin(), m_pending.end(),
                                         [this](const Pending& p) { return p.due > m_clock; });
    // Due entries leave `m_pending` before any of them runs, because a handler may call `later`,
    // and the push_back could invalidate iterators into the vector.
    std::move(m_pending.begin(), firstLater, std::back_inserter(due));
    m_pending.erase(m_pending.begin(), firstLater);
    for (Pending& p : due) {
        p.deliver();
    }
}

void SocialStandIn::setGameShown(bool shown) {
    if (m_onHideGame) {
        m_onHideGame(shown);
    }
}

void SocialStandIn::init(InitComplete onInitComplete, HideGame onHideGame) {
    // Only the first call counts; a later one returns without queuing its `onInitComplete`.
    if (m_initialized) {
        return;
    }
    m_initialized = true;
    m_onHideGame = std::move(onHideGame);
    // Must come before the completion is delivered, so that `isLoggedIn` already reflects the
    // saved login when the handler asks.
    readState();
    if (m_session) {
        base::Log::write("social stand-in: restored the saved login of " + m_session->name);
    }
    later(0, std::move(onInitComplete));
}

void SocialStandIn::activateApp() {
    base::Log::write("social stand-in: app activated");
}

std::optional<AccessToken> SocialStandIn::currentAccessToken() const {
    if (!m_session) {
        return std::nullopt;
    }
    // The file keeps only id and name, so a restored login has no permissions until the next login
    // request sets them.
    AccessToken token{m_session->id, m_permissions, {}};
    // Signed anew on each call, so the lifetime counts from this call and not from the login.
    if (m_options.tokenKey) {
        const auto expiry = std::chrono::system_clock::now() + tokenLifetime;
        token.tokenString =
            base::signToken({std::string(base::standInTokenKind), m_session->id, base::unixSeconds(expiry)},
                            *m_options.tokenKey);
    }
    return token;
}

void SocialStandIn::logInWithReadPermissions(std::vector<std::string> permissions, LoginHandler handler) {
    m_permissions = std::move(permissions);
    setGameShown(false);
    if (m_options.outcome != LoginOutcome::success) {
        later(m_options.delaySeconds, [this, handler = std::move(handler)] {
            setGameShown(true);
            handler(m_options.outcome == LoginOutcome::error ? LoginResult{m_options.errorText}
                                                             : LoginResult{});
        });
        return;
    }
    if (!m_prompt) {
        later(m_options.delaySeconds,
              [this, handler = std::move(handler)] { finishLogin(profileNamed(m_options.name), handler); });
        return;
    }
    // The answer goes through the queue as well, so the login handler runs from the pre-frame hook
    // whenever the prompt calls back.
    m_prompt->ask([this, handler = std::move(handler)](std::optional<std::string> name) {
        later(0, [this, handler, name = std::move(name)] {
            finishLogin(name ? std::optional<Profile>(profileNamed(*name)) : std::nullopt, handler);
        });
    });
}

// An empty profile means the person cancelled: session and file stay as they are, and the result
// carries no error. The game is shown again before the handler runs.
void SocialStandIn::finishLogin(std::optional<Profile> profile, LoginHandler handler) {
    if (profile) {
        m_session = std::move(profile);
        writeState();
    }
    setGameShown(true);
    handler(LoginResult{});
}

SocialStandIn::Profile SocialStandIn::profileNamed(const std::string& name) const {
    return {m_options.id.empty() ? accountIdForName(name) : m_options.id, name};
}

void SocialStandIn::graphQuery(std::string path, GraphMethod, GraphHandler handler) {
    const bool isPicture = path == pictureQuery;
    // True for the query configured to come first. With `pictureFirst` false and a delay of 1, the
    // profile is due after 1 second and the picture after 1.25.
    const bool answeredFirst = isPicture == m_options.pictureFirst;
    const double delay = m_options.delaySeconds + (answeredFirst ? 0 : secondReplyLag);
    later(delay, [this, path = std::move(path), isPicture, handler = std::move(handler)] {
        GraphResult result;
        // Checked at delivery, not when asked: a logout in between turns the reply into an error.
        if (!m_session) {
            result.error = "graph query " + path + ": nobody is logged in";
        } else if (isPicture) {
            result = pictureReply();
        } else if (path == profileQuery) {
            result.values = {{"id", m_session->id}, {"name", m_session->name}};
        } else {
            result.error = "graph query " + path + ": unknown path";
        }
        handler(result);
    });
}

GraphResult SocialStandIn::pictureReply() const {
    GraphResult result;
    if (m_options.pictureFile.empty()) {
        result.texture = std::make_shared<base::Texture>(generatedProfilePicture(m_session->id));
        return result;
    }
    auto bytes = base::readWholeFile(m_options.pictureFile);
    // A failed read is carried on as a failed picture, so the one check below reports both kinds
    // of error.
    auto picture = bytes ? base::decodePicture(*bytes) : base::Result<base::Texture>(bytes.error());
    if (!picture) {
        result.error = "profile picture " + m_options.pictureFile.string() + ": " + picture.error().message;
        return result;
    }
    result.texture = std::make_shared<base::Texture>(std::move(*picture));
    return result;
}

void SocialStandIn::shareLink(const LinkShareContent& content) {
    base::Log::write("social stand-in: link share of " + content.contentUrl + " (\"" + content.title + "\")");
}

void SocialStandIn::appRequest(const AppRequestContent& content) {
    base::Log::write("social stand-in: app request \"" + content.title + "\": " + content.message);
}

void SocialStandIn::logOut() {
    m_session.reset();
    writeState();
    base::Log::write("social stand-in: logged out");
}

// A damaged file is set aside: the player then simply logs in again.
void SocialStandIn::readState() {
    if (!base::fileExists(m_options.stateFile)) {
        return;
    }
    // An unreadable file and invalid JSON both end up as a discarded value, since parse is told
    // not to throw; the `try` covers missing or wrongly typed fields.
    auto bytes = base::readWholeFile(m_options.stateFile, maxStateFileBytes);
    const auto state = bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false)
                             : nlohmann::json(nlohmann::json::value_t::discarded);
    try {
        if (state.is_discarded()) {
            throw std::runtime_error("not JSON");
        }
        // A null session is what `logOut` saves, so it counts as logged out and not as damage.
        if (const auto session = state.find("session"); session != state.end() && !session->is_null()) {
            m_session = Profile{session->at("id").get<std::string>(), session->at("name").get<std::string>()};
        }
    } catch (const std::exception& error) {
        base::Log::write("social stand-in: " + m_options.stateFile.string() + " is damaged (" + error.what() +
                             "); starting logged out",
                         base::Severity::warning);
        m_session.reset();
        (void)base::setFileAside(m_options.stateFile);
    }
}

void SocialStandIn::writeState() const {
    nlohmann::json state{{"session", nullptr}};
    if (m_session) {
        state["session"] = {{"id", m_session->id}, {"name", m_session->name}};
    }
    const std::string text = state.dump(2) + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // A failed write is only logged: the session in memory stays valid for this run, but the
    // change is not there at the next start.
    if (auto written = base::writeFileAtomically(m_options.stateFile, {bytes, text.size()}); !written) {
        base::Log::write("social stand-in: the login is not saved: " + written.error().message,
                         base::Severity::error);
    }
}

} // namespace platform
