#pragma once

#include "server/store/store.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace server::test {

/// The pictures of schemaTwoAccounts, by fbid "1" and "2".
inline constexpr std::string_view schemaTwoPictureOfAnn = "YW5uJ3MgcGljdHVyZQ==";
inline constexpr std::string_view schemaTwoPictureOfBob = "Ym9iJ3MgcGljdHVyZQ==";

/// SQL that leaves a database as schema version 2 did, as far as the version number and the
/// accounts go (the other tables it had are still the same): Ann ("1", code ann1) and Bob ("2",
/// code bob2, bound to ann1), each with a picture in the accounts row. `idColumn` is the
/// dialect's auto-increment key.
inline std::string schemaTwoAccounts(std::string_view idColumn) {
    return "CREATE TABLE schema_version (version INTEGER NOT NULL);"
           "INSERT INTO schema_version (version) VALUES (2);"
           "CREATE TABLE accounts (id " +
           std::string(idColumn) +
           ", fbid TEXT NOT NULL UNIQUE, name TEXT NOT NULL, coins INTEGER NOT NULL, "
           "level INTEGER NOT NULL, image TEXT NOT NULL, reference_code TEXT NOT NULL UNIQUE, "
           "bound_code TEXT NOT NULL);"
           "CREATE INDEX accounts_bound_code ON accounts (bound_code);"
           "INSERT INTO accounts (fbid, name, coins, level, image, reference_code, bound_code) VALUES "
           "('1', 'Ann', 40, 3, '" +
           std::string(schemaTwoPictureOfAnn) + "', 'ann1', '0'), ('2', 'Bob', 7, 1, '" +
           std::string(schemaTwoPictureOfBob) + "', 'bob2', 'ann1');";
}

/// Opens the database with `open` from several threads at once, as servers starting together
/// would; every start must succeed. One of the stores, for the checks below.
inline std::unique_ptr<Store>
openedTogether(const std::function<base::Result<std::unique_ptr<Store>>()>& open) {
    constexpr int starts = 4;
    std::vector<std::optional<base::Result<std::unique_ptr<Store>>>> opened(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i) {
        threads.emplace_back([&, i] { opened[i].emplace(open()); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (auto& store : opened) {
        EXPECT_TRUE(store->ok()) << store->error().message;
    }
    return opened.front()->ok() ? std::move(**opened.front()) : nullptr;
}

/// What a store opened over schemaTwoAccounts must show: both pictures where every read
/// returns them, and accounts that change, register and go as new ones do. Reports twice for
/// Ann, registers Cy, deletes Bob.
inline void expectSchemaTwoAccountsKept(Store& store) {
    const auto ann = store.findAccount("1");
    ASSERT_TRUE(ann.ok() && *ann) << (ann.ok() ? "no account 1" : ann.error().message);
    EXPECT_EQ((*ann)->image, schemaTwoPictureOfAnn);
    EXPECT_EQ((*ann)->coins, 40);
    EXPECT_EQ((*ann)->referenceCode, "ann1");

    const auto all = store.accounts();
    ASSERT_TRUE(all.ok()) << all.error().message;
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[1].image, schemaTwoPictureOfBob);
    const auto bob = store.accountByRowId((*all)[1].rowId);
    ASSERT_TRUE(bob.ok() && *bob);
    EXPECT_EQ((*bob)->image, schemaTwoPictureOfBob);

    const auto friends = store.friendsOf("ann1");
    ASSERT_TRUE(friends.ok()) << friends.error().message;
    ASSERT_EQ(friends->size(), 1u);
    EXPECT_EQ((*friends)[0].name, "Bob");
    EXPECT_EQ((*friends)[0].image, schemaTwoPictureOfBob);

    const Actor by = Actor::admin();
    // No report of Ann's is known, so her first one is bounded by nothing but its values.
    const auto first = store.reportProgress({"ann1", 900, 3, EarnCheck::hold}, by);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->finding, std::nullopt) << *first->finding;
    EXPECT_EQ(store.updateProgress("ann1", 50, 4, by).value(), Refusal::none);
    EXPECT_EQ(store.findAccount("1").value()->image, schemaTwoPictureOfAnn);
    EXPECT_EQ(store.registerAccount({"3", "Cy", "Y3k=", "cy3"}).value(), Refusal::none);
    EXPECT_EQ(store.findAccount("3").value()->image, "Y3k=");
    EXPECT_EQ(store.deleteAccount((*all)[1].rowId, by).value(), Refusal::none);
    EXPECT_EQ(store.accounts().value().size(), 2u);
}

} // namespace server::test
