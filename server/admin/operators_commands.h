#pragma once

#include "server/admin/command_line.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server {

/// The shortest password an operator may have.
inline constexpr std::size_t shortestOperatorPassword = 12;

struct OperatorAdded {
    std::string name;
};

struct OperatorRemoved {
    std::string name;
};

struct OperatorList {
    std::vector<Operator> operators;
};

/// Adds operator `name` with `password` (hashed with Argon2id; audited).
base::Result<OperatorAdded> addOperator(std::string_view name, std::string_view password, Store& store);
base::Result<OperatorRemoved> removeOperator(std::string_view name, Store& store);

void print(std::ostream& out, const OperatorAdded& added);
void print(std::ostream& out, const OperatorRemoved& removed);
void print(std::ostream& out, const OperatorList& list);

/// `operators add|list|remove`: who may log in to the console.
void addOperatorsCommands(CLI::App& app, CommandRun& run);

} // namespace server
