/*
 * Checks how declared settings get their values: a default, replaced by the JSON file, replaced in
 * turn by KEY=VALUE overrides, with the origin of each value kept. Bad input comes back from the
 * load as an error, and the tables compare its text exactly, so rewording a message means changing
 * it here too. The second half covers the player's options, which use the same kind of
 * declarations but can be changed and flushed, and which answer a damaged file by setting it aside
 * and starting from defaults. Reading or setting an undeclared key, or one of another type, ends
 * the process, so those cases run as death tests.
 */
#include "base/files.h"
#include "base/log.h"
#include "engine/storage/settings.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

// The order counts. A derived default sees only the settings declared before it, so Url has to
// precede FriendsUrl, and lines() lists the settings in this same order.
std::vector<SettingDeclaration> declarations() {
    return {
        textSetting("Url", "", "service address; empty runs locally"),
        derivedTextSetting(
            "FriendsUrl",
            [](const Settings& earlier) {
                const std::string& base = earlier.text("Url");
                return base.empty() ? std::string() : base + "/friends";
            },
            "friends endpoint"),
        integerSetting("Count", 3, "how many"),
        positiveNumberSetting("Timeout", 10, "seconds"),
        booleanSetting("TestMode", true, "test ads"),
        textSetting("Outcome", "success", "how it ends", {"success", "cancel", "error"}),
    };
}

// SetUp leaves m_file absent, which a load accepts: a test that calls no writeFile sees defaults
// and overrides alone.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        base::Log::clear();
    }

    // Replaces the whole file, so a test can call it repeatedly. A failed ASSERT returns from this
    // helper only, not from the test.
    void writeFile(std::string_view text) {
        ASSERT_TRUE(base::writeFileAtomically(
                        m_file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
                        .ok());
    }

    // Both defaults are built afresh on each call, so one load cannot affect the declarations of
    // the next.
    base::Result<Settings> load(std::vector<std::string> overrides = {},
                                std::vector<SettingDeclaration> declared = declarations()) {
        return Settings::load(std::move(declared), m_file, overrides);
    }

    /// The error of a load that must fail, or a note that it did not.
    std::string errorOf(std::vector<std::string> overrides = {}) {
        // An unexpected success turns into the text "<loaded>", so the comparison fails with a
        // clear message and a table loop can go on to its next case.
        auto settings = load(std::move(overrides));
        return settings ? std::string("<loaded>") : settings.error().message;
    }

    TempFolder m_temp;
    // Initialised from m_temp, so it must stay declared after it.
    fs::path m_file = m_temp.path() / Settings::fileName;
};

TEST_F(SettingsTest, WithoutFileOrOverridesEveryDefaultIsListedWithItsOrigin) {
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().message;
    // The whole list is compared, which fixes the order and the form as well: texts appear in
    // quotes, numbers and booleans bare.
    EXPECT_EQ(settings->lines(), (std::vector<std::string>{
                                     "Url = \"\"  (default)",
                                     "FriendsUrl = \"\"  (default)",
                                     "Count = 3  (default)",
                                     "Timeout = 10  (default)",
                                     "TestMode = true  (default)",
                                     "Outcome = \"success\"  (default)",
                                 }));
}

TEST_F(SettingsTest, FileReplacesDefaultsAndTheLastOverrideOfAKeyReplacesTheFile) {
    writeFile(R"({"Url": "https://a.example", "Timeout": 2.5, "Count": -4, "TestMode": false})");
    // Timeout passes through four values: 10 by default, 2.5 from the file, then 30 and 0.25 from
    // the overrides, of which the last stands. The Url override holds a second "=", so an
    // assignment must be split at its first one only.
    auto settings = load({"Timeout=30", "Outcome=cancel", "Timeout=0.25", "Url=https://b.example/x=y"});
    ASSERT_TRUE(settings) << settings.error().message;
    // FriendsUrl follows the overridden Url, not the file's, yet its origin stays default because
    // nobody gave it a value. Each origin is tracked per key: Count and TestMode still come from
    // the file.
    EXPECT_EQ(settings->lines(), (std::vector<std::string>{
                                     "Url = \"https://b.example/x=y\"  (--set)",
                                     "FriendsUrl = \"https://b.example/x=y/friends\"  (default)",
                                     "Count = -4  (settings.json)",
                                     "Timeout = 0.25  (--set)",
                                     "TestMode = false  (settings.json)",
                                     "Outcome = \"cancel\"  (--set)",
                                 }));
    EXPECT_EQ(settings->text("Url"), "https://b.example/x=y");
    EXPECT_EQ(settings->integer("Count"), -4);
    // 0.25 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(settings->number("Timeout"), 0.25);
    EXPECT_FALSE(settings->boolean("TestMode"));
    EXPECT_EQ(settings->origin("Count"), SettingOrigin::File);
    EXPECT_EQ(settings->origin("FriendsUrl"), SettingOrigin::Default);
}

// Everything after the "=" is the value: spaces, quotes and a tab are kept, and show up escaped in
// the listing. The integer is the lowest that 64 bits hold, and 2e1 is listed as plain 20.
TEST_F(SettingsTest, OverrideValueTextIsReadByTheKeysType) {
    const struct {
        std::string assignment;
        std::string line;
    } cases[] = {
        {"Url=", "Url = \"\"  (--set)"},
        {"Url= spaced \"quoted\"\t", "Url = \" spaced \\\"quoted\\\"\\t\"  (--set)"},
        {"Count=-9223372036854775808", "Count = -9223372036854775808  (--set)"},
        {"Timeout=7", "Timeout = 7  (--set)"},
        {"Timeout=0.25", "Timeout = 0.25  (--set)"},
        {"Timeout=2e1", "Timeout = 20  (--set)"},
        {"TestMode=false", "TestMode = false  (--set)"},
        {"Outcome=error", "Outcome = \"error\"  (--set)"},
    };
    for (const auto& c : cases) {
        auto settings = load({c.assignment});
        ASSERT_TRUE(settings) << c.assignment << ": " << settings.error().message;
        // The other settings keep their defaults, so it is enough to find the one expected line
        // among them.
        const auto lines = settings->lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.assignment;
    }
}

TEST_F(SettingsTest, DerivedDefaultFollowsWhatItIsDerivedFromUnlessItIsGivenItself) {
    writeFile(R"({"Url": "https://a.example"})");
    auto derived = load();
    ASSERT_TRUE(derived) << derived.error().message;
    EXPECT_EQ(derived->text("FriendsUrl"), "https://a.example/friends");
    EXPECT_EQ(derived->origin("FriendsUrl"), SettingOrigin::Default);

    // An empty override is still a value: it displaces the file's Url, and the derived endpoint
    // becomes empty with it.
    auto emptied = load({"Url="});
    ASSERT_TRUE(emptied) << emptied.error().message;
    EXPECT_EQ(emptied->text("FriendsUrl"), "");

    // Once the file names FriendsUrl itself the derivation no longer applies, although Url is set
    // as well.
    writeFile(R"({"Url": "https://a.example", "FriendsUrl": "http://dev.example/f"})");
    auto given = load();
    ASSERT_TRUE(given) << given.error().message;
    EXPECT_EQ(given->text("FriendsUrl"), "http://dev.example/f");
    EXPECT_EQ(given->origin("FriendsUrl"), SettingOrigin::File);
}

// Keys and allowed texts are matched with their case, though a key differing only in case earns a
// suggestion. The offending value is quoted as JSON, so "ten" has quotes and 1.5 has none.
// 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one; it
// must be refused, not wrapped to -1.
TEST_F(SettingsTest, WrongValuesInTheFileNameTheFileAndTheKey) {
    const std::string file = m_file.string();
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {R"({"Nope": 1})", file + ": unknown setting \"Nope\""},
        {R"({"timeout": 1})", file + ": unknown setting \"timeout\" (did you mean \"Timeout\"?)"},
        {R"({"Timeout": "ten"})", file + ": \"Timeout\" must be a number above 0, not \"ten\""},
        {R"({"Timeout": 0})", file + ": \"Timeout\" must be a number above 0, not 0"},
        {R"({"Count": 1.5})", file + ": \"Count\" must be an integer, not 1.5"},
        {R"({"Count": 18446744073709551615})",
         file + ": \"Count\" must be an integer, not 18446744073709551615"},
        {R"({"TestMode": 1})", file + ": \"TestMode\" must be true or false, not 1"},
        {R"({"Url": null})", file + ": \"Url\" must be a string, not null"},
        {R"({"Url": ["x"]})", file + ": \"Url\" must be a string, not [\"x\"]"},
        {R"({"Outcome": "Cancel"})",
         file + ": \"Outcome\" must be one of success, cancel, error, not \"Cancel\""},
        {R"(["Url"])", file + " must hold one JSON object of settings, like {\"Key\": value}"},
    };
    for (const auto& c : cases) {
        writeFile(c.content);
        EXPECT_EQ(errorOf(), c.error) << c.content;
    }
}

// An assignment without "=" or without a key is quoted whole, since there is no key to name.
// Values arrive as text, so they are quoted even when they look like numbers: "1.0" here against
// 1.5 from a file. The whole text must parse, which rules out " 5" and "12abc", and
// 9223372036854775808 is one more than a signed 64-bit integer holds.
TEST_F(SettingsTest, WrongOverridesNameTheOptionAndTheKey) {
    const struct {
        std::string assignment;
        std::string error;
    } cases[] = {
        {"Nope=1", "--set: unknown setting \"Nope\""},
        {"Timeout", "--set \"Timeout\": expected KEY=VALUE"},
        {"=5", "--set \"=5\": expected KEY=VALUE"},
        {"Timeout=ten", "--set: \"Timeout\" must be a number above 0, not \"ten\""},
        {"Timeout=", "--set: \"Timeout\" must be a number above 0, not \"\""},
        {"Timeout=inf", "--set: \"Timeout\" must be a number above 0, not \"inf\""},
        {"Timeout= 5", "--set: \"Timeout\" must be a number above 0, not \" 5\""},
        {"Timeout=-0.5", "--set: \"Timeout\" must be a number above 0, not \"-0.5\""},
        {"Count=1.0", "--set: \"Count\" must be an integer, not \"1.0\""},
        {"Count=12abc", "--set: \"Count\" must be an integer, not \"12abc\""},
        {"Count=9223372036854775808", "--set: \"Count\" must be an integer, not \"9223372036854775808\""},
        {"TestMode=yes", "--set: \"TestMode\" must be true or false, not \"yes\""},
        {"TestMode=True", "--set: \"TestMode\" must be true or false, not \"True\""},
        {"Outcome=", "--set: \"Outcome\" must be one of success, cancel, error, not \"\""},
    };
    for (const auto& c : cases) {
        // A valid override goes first, so the error must be found behind it. In the "Outcome="
        // case both name the same key, and the later, empty one is the one reported.
        EXPECT_EQ(errorOf({"Outcome=cancel", c.assignment}), c.error) << c.assignment;
    }
}

TEST_F(SettingsTest, DamagedOrUnreadableFileIsAnErrorNamingTheFileAndLine) {
    writeFile("{\n  \"Timeout\": 1,\n}\n");
    const std::string cutShort = errorOf();
    // rfind with position 0 matches only at the start, so this tests a prefix and leaves the
    // parser's own wording after it open.
    EXPECT_EQ(cutShort.rfind(m_file.string() + " is not valid JSON: parse error at line 3, column 1:", 0), 0u)
        << cutShort;

    // The byte FF never occurs in UTF-8, so the file is refused even though its JSON structure is
    // complete.
    writeFile("{\"Url\": \"a\xff\"}");
    const std::string notUtf8 = errorOf();
    EXPECT_EQ(notUtf8.rfind(m_file.string() + " is not valid JSON: parse error at line 1", 0), 0u) << notUtf8;

    fs::remove(m_file);
    // A folder in the file's place exists but cannot be read as a file, so unlike a missing file
    // it is an error. Only the path is looked for in the message.
    fs::create_directory(m_file);
    const std::string folder = errorOf();
    EXPECT_NE(folder.find(m_file.string()), std::string::npos) << folder;
}

// Declarations are checked even when no file or override touches them. A default has to satisfy
// its own rule: the right type, one of the allowed texts, or above 0. A key may appear once,
// whatever the types, and allowed values go with texts only.
TEST_F(SettingsTest, FaultyDeclarationsAreAnErrorAtLoad) {
    const struct {
        std::vector<SettingDeclaration> declared;
        std::string error;
    } cases[] = {
        {{textSetting("A", "", ""), numberSetting("A", 1, "")}, "Setting \"A\" is declared twice"},
        {{textSetting("A", "maybe", "", {"yes", "no"})},
         "Setting \"A\" has a default that is not one of yes, no: \"maybe\""},
        {{SettingDeclaration{
             "A", SettingType::Number, [](const Settings&) { return SettingValue(true); }, "", {}}},
         "Setting \"A\" has a default that is not a number: true"},
        {{SettingDeclaration{"A", SettingType::Integer, {}, "", {}}}, "Setting \"A\" has no default"},
        {{positiveNumberSetting("A", 0, "")}, "Setting \"A\" has a default that is not a number above 0: 0"},
        {{SettingDeclaration{"A",
                             SettingType::Integer,
                             [](const Settings&) { return SettingValue(std::int64_t{1}); },
                             "",
                             {"1"}}},
         "Setting \"A\" lists allowed values but is not a text"},
    };
    for (const auto& c : cases) {
        // Called directly, with m_file absent and no overrides, so the declaration is the only
        // thing that can fail.
        auto settings = Settings::load(c.declared, m_file, {});
        ASSERT_FALSE(settings) << c.error;
        EXPECT_EQ(settings.error().message, c.error);
    }
}

TEST_F(SettingsTest, ReadingAnUndeclaredKeyOrAnotherTypeIsAFaultThatStopsTheProgram) {
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error().message;
    // EXPECT_DEATH searches the standard error of a child process, and SetUp has turned the echo
    // off. Switching it on inside the tested expression affects the child alone, so the test's own
    // process stays as SetUp left it.
    const auto echoed = [] { base::Log::setStderrEcho(base::Severity::info); };
    // Url is declared, but as a text: asking for it as a number stops the program with the same
    // message as a key that does not exist.
    EXPECT_DEATH((echoed(), settings->number("Url")), "\"Url\" is not a declared setting");
    EXPECT_DEATH((echoed(), settings->text("Missing")), "\"Missing\" is not a declared setting");
}

// One option of each type, so a round trip covers all four.
std::vector<SettingDeclaration> optionDeclarations() {
    return {booleanSetting("Muted", false, "all sound off"), numberSetting("MusicVolume", 1, "0 to 1"),
            integerSetting("Window.Width", 0, "0: not placed yet"), textSetting("Track", "", "last track")};
}

// Inherits the temporary folder and the cleared log; the base is built first, so m_temp is ready
// when m_options is initialised.
class PlayerOptionsTest : public SettingsTest {
protected:
    fs::path m_options = m_temp.path() / PlayerOptions::fileName;

    // Joins the recent log lines into one text, so a test can search them all at once and print
    // them when it fails.
    std::string logged() const {
        std::string all;
        for (const auto& line : base::Log::recent()) {
            all += line + "\n";
        }
        return all;
    }
};

TEST_F(PlayerOptionsTest, ChangedOptionsAreWrittenAndReadBackByTheNextStart) {
    // open returns the options themselves, not a result to check: with no file there yet, it
    // simply holds the defaults.
    PlayerOptions first = PlayerOptions::open(optionDeclarations(), m_options);
    EXPECT_FALSE(first.values().boolean("Muted"));
    ASSERT_TRUE(first.flush());
    EXPECT_FALSE(fs::exists(m_options)) << "nothing changed, nothing written";

    first.set("Muted", true);
    // The value's type has to be the declared one, which is why the integer and the text below are
    // spelled out as std::int64_t and std::string.
    first.set("MusicVolume", 0.35);
    first.set("Window.Width", std::int64_t{612});
    first.set("Track", std::string("Busy \"Paws\" ♪"));
    ASSERT_TRUE(first.flush());

    const PlayerOptions next = PlayerOptions::open(optionDeclarations(), m_options);
    EXPECT_TRUE(next.values().boolean("Muted"));
    // 0.35 has no exact binary form and has been through the file, so the comparison allows for
    // rounding in the last digits.
    EXPECT_DOUBLE_EQ(next.values().number("MusicVolume"), 0.35);
    EXPECT_EQ(next.values().integer("Window.Width"), 612);
    EXPECT_EQ(next.values().text("Track"), "Busy \"Paws\" ♪");
    // Neither the first start without a file nor the second with a good one may log a complaint
    // about the options.
    EXPECT_EQ(logged().find("player options"), std::string::npos) << logged();
}

TEST_F(PlayerOptionsTest, ADamagedFileIsSetAsideLoggedAndTheDefaultsUsed) {
    // Each file is paired with the reason the log must give. The last two are valid JSON, so a
    // wrong type or an unknown key condemns the file just as broken syntax does.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{\"Muted\": tru", "is not valid JSON"},
        {"[true]", "must hold one JSON object"},
        {"{\"Muted\": 1}", "\"Muted\" must be true or false, not 1"},
        {"{\"Volume\": 0.5}", "unknown setting \"Volume\""},
    };
    for (const auto& [text, reason] : cases) {
        // Clearing the log and removing the previous copy ties the checks below to this case;
        // otherwise an earlier case's line or file could satisfy them.
        base::Log::clear();
        std::error_code ignored;
        fs::remove(m_options.string() + ".damaged", ignored);
        ASSERT_TRUE(base::writeFileAtomically(
            m_options, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));

        PlayerOptions options = PlayerOptions::open(optionDeclarations(), m_options);
        EXPECT_FALSE(options.values().boolean("Muted")) << text;
        // 1 is the declared default.
        EXPECT_DOUBLE_EQ(options.values().number("MusicVolume"), 1) << text;
        EXPECT_FALSE(fs::exists(m_options)) << text;
        auto kept = base::readWholeFile(m_options.string() + ".damaged");
        ASSERT_TRUE(kept) << text;
        EXPECT_EQ(std::string(kept->begin(), kept->end()), text);
        EXPECT_NE(logged().find(reason), std::string::npos) << logged();
        EXPECT_NE(logged().find("started with the default options"), std::string::npos) << logged();

        // True differs from the default, so the reopened options can have it only from the newly
        // written file.
        options.set("Muted", true);
        ASSERT_TRUE(options.flush());
        EXPECT_TRUE(PlayerOptions::open(optionDeclarations(), m_options).values().boolean("Muted"))
            << "the defaults are written to a fresh file";
        fs::remove(m_options, ignored);
    }
}

TEST_F(PlayerOptionsTest, SettingAnUndeclaredOptionOrAnotherTypeIsAFaultThatStopsTheProgram) {
    PlayerOptions options = PlayerOptions::open(optionDeclarations(), m_options);
    const auto echoed = [] { base::Log::setStderrEcho(base::Severity::info); };
    // A number is not converted to a boolean: the mismatch is treated like an unknown option, as
    // it is when reading.
    EXPECT_DEATH((echoed(), options.set("Muted", 1.0)), "\"Muted\" is not a declared setting");
    EXPECT_DEATH((echoed(), options.set("Loud", true)), "\"Loud\" is not a declared setting");
}

} // namespace
} // namespace engine
