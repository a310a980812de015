/*
 * Builds the two save file subcommands: one prints a decoded record as JSON, the other puts a
 * numbered backup back in place of the board save. Registration ties each subcommand's options to
 * a shared request, and the run callback hands that request to the function doing the work.
 * Showing goes from path to bytes to decoded record to JSON and writes no file. Restoring reads
 * and decodes the backup before it touches the current save. Both return the exit code, 0 or 1.
 */
#include "app/cli/save_show.h"

#include "app/runtime/runtime.h"
#include "base/backups.h"
#include "base/data_directory.h"
#include "base/files.h"
#include "engine/codec/nrbf.h"
#include "game/state/board_save.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// An absent value becomes JSON null, so it stays distinct from an empty text, which prints as "".
template <typename T> Json optionalToJson(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json memberToJson(const engine::nrbf::MemberValue& value) {
    return std::visit(
        [](const auto& alternative) -> Json {
            using T = std::decay_t<decltype(alternative)>;
            // This case must come before the has_value one, which an optional array would match
            // too. The array is unpacked here because its entries can be absent themselves: "a"
            // and an absent entry give ["a",null], while an absent array gives a bare null.
            if constexpr (std::is_same_v<T, std::optional<engine::nrbf::StringArray>>) {
                if (!alternative) {
                    return nullptr;
                }
                Json entries = Json::array();
                for (const auto& entry : *alternative) {
                    entries.push_back(optionalToJson(entry));
                }
                return entries;
            } else if constexpr (requires { alternative.has_value(); }) {
                return optionalToJson(alternative);
            } else {
                return alternative;
            }
        },
        value);
}

// Nothing goes to stdout until both the read and the decode have succeeded, so a failure leaves it
// empty.
int showSaveFile(const std::string& file) {
    const auto bytes = base::readWholeFile(file);
    if (!bytes) {
        std::cerr << "purrvale: " << bytes.error().message << '\n';
        return 1;
    }
    const auto record = engine::nrbf::decode(*bytes);
    if (!record) {
        std::cerr << "purrvale: " << file << ": " << record.error().message << '\n';
        return 1;
    }
    // The ordered JSON type keeps keys as inserted, so setting "class" before the loop is what
    // puts it first.
    Json out;
    out["class"] = record->className;
    for (const auto& member : record->members) {
        out[member.name] = memberToJson(member.value);
    }
    // The reader accepts only UTF-8 texts, so the strict dump cannot fail.
    std::cout << out.dump() << '\n';
    return 0;
}

/// What `save show` was given.
struct ShowRequest {
    std::optional<std::filesystem::path> dataDirectory;
    std::string file;
};

// With a data directory, a relative FILE names one of its files (player01.dat), as the other tools'
// files are found there.
std::filesystem::path showPath(const ShowRequest& request) {
    const std::filesystem::path file = request.file;
    // With --data-dir saves, player01.dat becomes saves/player01.dat; an absolute FILE, or one
    // given without --data-dir, is used unchanged.
    return request.dataDirectory && file.is_relative() ? *request.dataDirectory / file : file;
}

int failure(const std::string& reason) {
    std::cerr << "purrvale: " << reason << '\n';
    return 1;
}

/// What `save restore` was given.
struct RestoreRequest {
    std::optional<std::filesystem::path> dataDirectory;
    int backup = 1;
};

// The board save it replaces becomes the newest backup, so a restore can itself be undone.
int restoreSaveFile(const RestoreRequest& request) {
    const auto folder = base::chooseDataDirectory(request.dataDirectory, dataFolderName);
    if (!folder) {
        return failure(folder.error().message);
    }
    const std::filesystem::path file = folder->string() + game::gameData::fileName;
    const std::filesystem::path backup = base::backupPath(file, request.backup);
    const auto bytes = base::readWholeFile(backup);
    if (!bytes) {
        return failure(bytes.error().message);
    }
    // Decoding serves as the check and supplies the level and coins for the message. What gets
    // written later is the bytes as read, not a re-encoded record.
    const auto record = game::decodeSaveDataa(*bytes);
    if (!record) {
        return failure(backup.string() + " is not a board save: " + record.error().message);
    }
    // The chosen backup is already in memory by now. This step makes the current save backup 1, so
    // reading number 1 afterwards would return the board being replaced.
    if (auto kept = base::keepBackup(file); !kept) {
        return failure(kept.error().message + "; nothing was restored");
    }
    if (auto written = base::writeFileAtomically(file, *bytes); !written) {
        return failure(written.error().message);
    }
    std::cout << "restored " << file.string() << " from " << backup.string() << " (level " << record->Level
              << ", " << record->coinss << " coins); the board it replaced is kept as "
              << base::backupPath(file, 1).string() << '\n';
    return 0;
}

} // namespace

void addSaveShowCommand(CommandLine& commandLine) {
    CLI::App* save = commandLine.root().add_subcommand("save", "Tools for the game's save files");
    CLI::App* show =
        save->add_subcommand("show", "Print a save file (player01.dat, the level progress) as JSON");
    // The parser fills these fields by reference after this function has returned; the run
    // callback's copy of the pointer keeps them alive until then.
    auto shown = std::make_shared<ShowRequest>();
    addDataDirectoryOption(*show, shown->dataDirectory);
    show->add_option("FILE", shown->file, "the save file; with --data-dir, a relative one is in that folder")
        ->required();
    commandLine.setRun(*show, [shown] { return showSaveFile(showPath(*shown).string()); });

    CLI::App* restore = save->add_subcommand(
        "restore", "Bring back an earlier board save (player01.dat.N) kept when the board was rebuilt; "
                   "run it while the game is closed");
    auto request = std::make_shared<RestoreRequest>();
    addDataDirectoryOption(*restore, request->dataDirectory);
    // N is optional: when it is left out, the request's initial 1 stands.
    restore->add_option("N", request->backup, "which backup, 1 the newest (default 1)")
        ->check(CLI::Range(1, base::keptBackups));
    commandLine.setRun(*restore, [request] { return restoreSaveFile(*request); });
}

} // namespace app
