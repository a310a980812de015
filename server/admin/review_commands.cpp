/*
 * Lists the accounts marked for review and settles their held orders, either by clearing the mark
 * or by cancelling the orders. The commands share one path: a callback set up in addReviewCommands
 * hands the parsed text to a function that checks it and then calls the store, and a print
 * overload writes the result as text. The checks come before the store call, so a mistyped command
 * changes nothing. Both settling commands act as Actor::admin().
 */
#include "server/admin/review_commands.h"

#include "server/service/text_rules.h"

namespace server {

namespace {

// The returned view points into the caller's text, so that text must outlive it. checkText yields
// something only when the text breaks a rule.
base::Result<std::string_view> accountIdGiven(std::string_view accountId) {
    if (accountId.empty() || checkText("ACCOUNT_ID", accountId, limits::accountId)) {
        return usageError("ACCOUNT_ID must be an account id, as accounts review list shows it");
    }
    return accountId;
}

base::Result<ReviewDone> done(std::string_view accountId, bool rejected,
                              base::Result<ReviewOutcome> outcome) {
    // TRY hands a store failure straight back. A refusal comes inside a successful result, so it
    // has to be made an error here, or print would report the orders as settled.
    const auto result = TRY(std::move(outcome));
    if (result.refusal != Refusal::none) {
        return base::Error{std::string(describe(result.refusal))};
    }
    return ReviewDone{std::string(accountId), rejected, result};
}

} // namespace

base::Result<ReviewList> listReviews(std::string_view format, Store& store) {
    // Parsed before the store is read, so a wrong format costs no query.
    const auto parsed = parseListFormat(format);
    if (!parsed) {
        return usageError("--format wants text, csv or json");
    }
    return ReviewList{TRY(store.reviewMarks()), *parsed};
}

base::Result<ReviewDone> clearReview(std::string_view accountId, Store& store) {
    const auto id = TRY(accountIdGiven(accountId));
    return done(id, false, store.clearReview(id, Actor::admin()));
}

base::Result<ReviewDone> rejectReview(std::string_view accountId, std::string_view reason, Store& store) {
    const auto id = TRY(accountIdGiven(accountId));
    // The option is not marked required in the parser, so a reject without --reason arrives here
    // as empty text and gets this message.
    if (reason.empty()) {
        return usageError("accounts review reject needs a --reason, which the audit log keeps");
    }
    if (auto refused = checkReplyField("--reason", reason, limits::itemTitle)) {
        return usageError(*refused);
    }
    return done(id, true, store.rejectReview(id, reason, Actor::admin()));
}

void print(std::ostream& out, const ReviewList& list) {
    if (list.format != ListFormat::text) {
        return exportReviewMarks(out, list.marks, list.format);
    }
    for (const auto& m : list.marks) {
        // A rowId of 12 shows as #12; 0 or below shows as deleted.
        out << shown(m.account) << "\t" << (m.rowId > 0 ? "#" + std::to_string(m.rowId) : "deleted")
            << "\tmarked " << m.markedAt << "\t" << m.heldOrders << " held order(s)\t" << m.findings
            << " finding(s)\t" << shown(m.evidence) << "\n";
    }
    if (list.marks.empty()) {
        out << "no account is marked for review\n";
    }
}

void print(std::ostream& out, const ReviewDone& d) {
    if (d.rejected) {
        out << "cancelled " << d.outcome.orders << " held order(s) of " << shown(d.account) << ", "
            << d.outcome.coins << " coins given back; the account stays marked\n";
    } else {
        out << "cleared the review of " << shown(d.account) << "; " << d.outcome.orders
            << " held order(s) now pending\n";
    }
}

void addReviewCommands(CLI::App& accounts, CommandRun& run) {
    auto& review = addGroup(accounts, "review",
                            "Accounts whose reports play could not have paid, and their held orders");

    auto& list =
        *review.add_subcommand("list", "List the marked accounts with their evidence and held orders");
    // Held by shared_ptr because the parser writes into it and the callback reads it after this
    // function has returned; a local string would be gone by then. The options below do the same.
    auto format = std::make_shared<std::string>("text");
    addFormat(list, *format);
    runOnStore(list, run, [format](Store& store) { return listReviews(*format, store); });

    auto& clear =
        *review.add_subcommand("clear", "Remove an account's mark; its held orders become pending (audited)");
    auto cleared = std::make_shared<std::string>();
    clear.add_option("ACCOUNT_ID", *cleared, "the account id, as accounts review list shows it")
        ->required()
        ->type_name("");
    runOnStore(clear, run, [cleared](Store& store) { return clearReview(*cleared, store); });

    auto& reject = *review.add_subcommand(
        "reject", "Cancel an account's held orders and give their coins back; the mark stays (audited)");
    auto rejected = std::make_shared<std::string>();
    reject.add_option("ACCOUNT_ID", *rejected, "the account id, as accounts review list shows it")
        ->required()
        ->type_name("");
    auto reason = std::make_shared<std::string>();
    reject.add_option("--reason", *reason, "why, for the audit log")->type_name("TEXT");
    runOnStore(reject, run,
               [rejected, reason](Store& store) { return rejectReview(*rejected, *reason, store); });
}

} // namespace server
