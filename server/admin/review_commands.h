#pragma once

#include "server/admin/command_line.h"
#include "server/admin/export.h"

#include <ostream>
#include <string>
#include <vector>

namespace server {

struct ReviewList {
    std::vector<ReviewMark> marks;
    ListFormat format = ListFormat::text;
};

/// What a clear or a reject did to the account's held orders.
struct ReviewDone {
    std::string account;
    bool rejected = false;
    ReviewOutcome outcome;
};

base::Result<ReviewList> listReviews(std::string_view format, Store& store);
/// `accountId` as `accounts review list` shows it.
base::Result<ReviewDone> clearReview(std::string_view accountId, Store& store);
base::Result<ReviewDone> rejectReview(std::string_view accountId, std::string_view reason, Store& store);

void print(std::ostream& out, const ReviewList& list);
void print(std::ostream& out, const ReviewDone& done);

/// `accounts review list|clear|reject`: accounts whose reports play could not have paid, and
/// their held orders.
void addReviewCommands(CLI::App& accounts, CommandRun& run);

} // namespace server
