#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server::sql {

class Connection;

/// Jobs that run on this thread in turns, each on a stack of its own, so that a job waiting for
/// an answer of the database lets the next job send its statements first: a round ends once
/// every job has paused or ended, `endOfRound` then fetches the answers of all that was sent
/// (one round trip for them all), and the paused jobs resume, in the order they started.
///
/// Only the thread that made a Rounds uses it. A job must not outlive its call to start()'s
/// caller: finish() runs every job to its end, and the destructor expects that it ran.
class Rounds {
public:
    /// `pipeline` is the connection whose answers `endOfRound` fetches; only a wait for an
    /// answer on it pauses a job.
    Rounds(const Connection& pipeline, std::function<void()> endOfRound);
    Rounds(const Rounds&) = delete;
    Rounds& operator=(const Rounds&) = delete;
    ~Rounds();

    /// Runs `job` until it pauses or ends; `job` must stay valid until finish() returns.
    /// `key` names what it changes: one with the key of a job still paused, or with none (""),
    /// waits until every job started before it has ended, and one without a key runs alone.
    /// An exception a job throws comes out of the call that was running it (start or finish).
    void start(const std::function<void()>& job, const std::string& key);

    /// Ends rounds until every job has ended.
    void finish();

    /// From a job of the Rounds of `pipeline` running on this thread: waits for the end of the
    /// round and returns true. False, at once, anywhere else: the caller waits itself.
    static bool pause(const Connection& pipeline);

    /// A started job with its stack; defined where the jobs run.
    struct Fiber;

private:
    void resume(Fiber& fiber);
    /// One round: the end of it, then each paused job until it pauses again or ends.
    void round();

    const Connection& m_pipeline;
    const std::function<void()> m_endOfRound;
    std::vector<std::unique_ptr<Fiber>> m_paused; ///< in the order they started
};

} // namespace server::sql
