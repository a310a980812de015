// purrvale-load: orders and progress updates from many clients at once against a running
// purrvale-server, every reply kept and checked against its store afterwards.
#include "bench/server/load_run.h"

#include <CLI/CLI.hpp>
#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"Load a running purrvale-server and check that its store holds exactly what it acknowledged",
                 "purrvale-load"};
    server::load::LoadPlan plan;
    app.add_option("--port", plan.port, "the service's port on 127.0.0.1")->required();
    auto* dataDir = app.add_option("--data-dir", plan.store.dataDir, "the service's SQLite data directory");
    // CLI11 turns down a command line that gives both store options, so at most one of them is set
    // after parsing; the check further down catches the case of neither.
    app.add_option("--database", plan.store.databaseUrl, "the service's PostgreSQL URL")->excludes(dataDir);
    app.add_option("--clients", plan.clients, "clients at once, each with an account of its own")
        ->capture_default_str();
    app.add_option("--orders", plan.orders, "InsertBuyerOrder calls per client")->capture_default_str();
    app.add_option("--updates", plan.updates, "UpdateData calls per client")->capture_default_str();
    app.add_option("--prefix", plan.prefix, "account ids start with this; they must be new")
        ->capture_default_str();
    // The macro returns from main with CLI11's own exit code on a bad option or on --help, so the
    // code below runs only with a fully parsed plan.
    CLI11_PARSE(app, argc, argv);
    if (plan.store.dataDir.empty() && plan.store.databaseUrl.empty()) {
        std::cerr << "purrvale-load: --data-dir or --database names the service's store\n";
        return 2;
    }

    auto run = server::load::runLoad(plan);
    if (!run) {
        std::cerr << "purrvale-load: " << run.error().message << "\n";
        return 2;
    }
    // Comes after runLoad has joined all its client threads, so no request of this run is still
    // being sent while the store is read.
    auto report = server::load::checkRun(*run);
    if (!report) {
        std::cerr << "purrvale-load: " << report.error().message << "\n";
        return 2;
    }
    std::cout << server::load::formatReport(*report);
    // Status 1 means a finished run with a reply other than "1" or a store mismatch; 2 means the
    // run or its check could not be done.
    return report->clean() ? 0 : 1;
}
