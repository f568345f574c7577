// The season file by toml++ (headers only, without exceptions): parsed whole, then every key
// looked at against what a season may hold, so that a misspelt key is caught at its place.
#include "season/season_file.hpp"

#include <algorithm>
#include <array>
#include <optional>

// toml++ without exceptions, and reading numbers with std::from_chars rather than a string
// stream: nothing of iostreams or locales (and their tables, relocated at every start-up of the
// static program) comes with it.
#define TOML_EXCEPTIONS 0     // NOLINT(cppcoreguidelines-macro-usage): how toml++ is configured
// These settings must stand above the include of toml.h, which reads them while it is being
// preprocessed.
#define TOML_FLOAT_CHARCONV 1 // NOLINT(cppcoreguidelines-macro-usage)
#define TOML_INT_CHARCONV 1   // NOLINT(cppcoreguidelines-macro-usage)
#include <toml++/toml.h>

#include "system/directories.hpp"
#include "system/files.hpp"
#include "text/file_names.hpp"

namespace vrellix::season {
namespace {

// Names as arrays of characters, not views: a table of pointers is relocated at every start-up
// of the static program, which never reads a season.
using KeyName = std::array<char, 12>;
// Each array must keep room for a closing zero, which nameOf needs: "drop_worst" takes 10 of the
// 12 characters. A key added here also needs its own branch in Reader::read, or it falls through
// to the last one and is read as rounds.
constexpr std::array<KeyName, 7> SEASON_KEYS = {
    {{"title"}, {"driver"}, {"scoring"}, {"points"}, {"drop_worst"}, {"drivers"}, {"round"}}};
// The same holds in readRound, whose last branch takes what is left as "replays".
constexpr std::array<KeyName, 4> ROUND_KEYS = {{{"name"}, {"track"}, {"replays"}, {"exclude"}}};
constexpr std::array<KeyName, 3> EXCLUSION_KEYS = {{{"sha256"}, {"file"}, {"reason"}}};
constexpr std::uint32_t MOST_POINTS = 1'000'000;
constexpr std::int64_t MOST_DROPPED = 1000;

struct Scored {
    KeyName name;
    Scoring scoring;
};
constexpr std::array<Scored, 3> SCORINGS = {{
    {.name = {"points"}, .scoring = Scoring::Points},
    {.name = {"time"}, .scoring = Scoring::Time},
    {.name = {"percent"}, .scoring = Scoring::Percent},
}};

// The view ends at the first zero and points into the array given, so it must not outlive that
// array.
std::string_view nameOf(const KeyName& name) {
    return {name.data()};
}

bool isKey(std::span<const KeyName> keys, std::string_view name) {
    return std::any_of(keys.begin(), keys.end(),
                       [name](const KeyName& key) { return nameOf(key) == name; });
}

// 'text', built by appending: GCC 12 warns falsely on a literal before a string.
std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

// toml++ counts lines and columns from 1 and uses 0 for a node without a place; such a node is
// reported at 1:1.
FilePlace placeOfNode(const toml::source_region& region) {
    return FilePlace{.line = std::max<std::size_t>(region.begin.line, 1),
                     .column = std::max<std::size_t>(region.begin.column, 1)};
}

// Worded to end a sentence such as "'title' must be a text, not a list". The default takes TOML's
// date, time and date-time types together.
std::string_view typeName(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string:
        return "a text";
    case toml::node_type::integer:
        return "a whole number";
    case toml::node_type::floating_point:
        return "a number with a fraction";
    case toml::node_type::boolean:
        return "true or false";
    case toml::node_type::array:
        return "a list";
    case toml::node_type::table:
        return "a table";
    default:
        return "a date or time";
    }
}

std::string listed(std::span<const KeyName> names) {
    std::string text;
    for (const KeyName& name : names) {
        text += text.empty() ? "" : ", ";
        text += nameOf(name);
    }
    return text;
}

// The season's folder, which its paths are taken from: "" for a file in this directory.
std::string folderOf(std::string_view file) {
    // The folder keeps its closing separator, because pathOf joins by plain appending: where
    // fileNamePart gives "cup.toml" for "seasons/cup.toml", the folder is "seasons/".
    std::string_view folder = file.substr(0, file.size() - fileNamePart(file).size());
    return std::string(folder);
}

bool isAbsolute(std::string_view path) {
#ifdef _WIN32
    // A drive letter is enough, so "C:laps" counts as absolute too and gets no folder put before
    // it.
    return path.starts_with('/') || path.starts_with('\\') || (path.size() > 1 && path[1] == ':');
#else
    return path.starts_with('/');
#endif
}

// Walks the parsed table and fills a Season, holding at most one problem. A method that meets
// something wrong records it through fail or failAt and returns; its callers then stop, by asking
// failed(), by an empty optional or by a false result. What was read before the problem stays in
// the season, so the problem has to be looked at before the season is used.
class Reader {
public:
    explicit Reader(std::string_view file) : folder_(folderOf(file)) {
        season_.file = std::string(file);
    }

    // An empty text stands for no problem. That works because failAt puts the place in front, so a
    // recorded problem is not empty even if its message were.
    bool failed() const { return !problem_.empty(); }
    std::string problem() const { return problem_; }
    // Moves the season out, so it is to be called once, after read.
    Season take() { return std::move(season_); }

    void fail(const toml::node& node, const std::string& what) {
        failAt(placeOfNode(node.source()), what);
    }
    // The first problem wins; a later one is dropped, so a method may fail again on its way out
    // without hiding the cause.
    void failAt(FilePlace at, const std::string& what) {
        if (problem_.empty()) {
            problem_ = placeOf(season_, at) + what;
        }
    }

    void read(const toml::table& top) {
        // A toml++ table is walked in the order of its keys' names, not of the file: "drivers"
        // comes before "round" wherever they stand. With two mistakes in a file, the one reported
        // need not be the upper one.
        for (const auto& [key, node] : top) {
            if (failed()) {
                return;
            }
            const std::string_view name = key.str();
            const FilePlace at = placeOfNode(key.source());
            if (!isKey(SEASON_KEYS, name)) {
                failAt(at, "unknown key " + quoted(name) +
                               " (a season's keys: " + listed(SEASON_KEYS) + ")");
            } else if (name == "title") {
                // On a wrong type, text has already recorded the problem; the empty value only
                // completes the assignment, and the next pass of the loop returns.
                season_.title = text(node, "title").value_or("");
            } else if (name == "driver") {
                season_.driver = text(node, "driver").value_or("");
                season_.driverAt = placeOfNode(node.source());
            } else if (name == "scoring") {
                readScoring(node);
            } else if (name == "points") {
                readPoints(node);
            } else if (name == "drop_worst") {
                readDropWorst(node);
            } else if (name == "drivers") {
                readDrivers(node);
            } else {
                // Only "round" is left here, since isKey let no other name through.
                readRounds(node);
            }
        }
        // Asked only without an earlier problem, as a failed round would also leave the list
        // empty. No key can be pointed at, so the place is the default one.
        if (!failed() && season_.rounds.empty()) {
            failAt(FilePlace{}, "the season has no [[round]]");
        }
        // Also taken when the title is given as "". Only the last dot counts: "cup.spring.toml"
        // becomes "cup.spring", and a name without a dot is kept whole.
        if (season_.title.empty()) { // the file's name without its extension
            const std::string_view name = fileNamePart(season_.file);
            season_.title = std::string(name.substr(0, name.rfind('.')));
        }
    }

private:
    // An empty optional means the problem is already recorded, so a caller just returns. The key
    // serves the message only; the node is where the problem is placed.
    std::optional<std::string> text(const toml::node& node, std::string_view key) {
        if (const auto* value = node.as_string()) {
            return value->get();
        }
        fail(node, quoted(key) + " must be a text, not " + std::string(typeName(node)));
        return std::nullopt;
    }

    // Nothing is converted: 10.0 is a floating-point node and is refused, though its value is
    // whole.
    std::optional<std::int64_t> number(const toml::node& node, std::string_view key) {
        if (const auto* value = node.as_integer()) {
            return value->get();
        }
        fail(node, quoted(key) + " must be a whole number, not " + std::string(typeName(node)));
        return std::nullopt;
    }

    void readScoring(const toml::node& node) {
        const std::optional<std::string> given = text(node, "scoring");
        if (!given) {
            return;
        }
        // The comparison is exact, so "Points" with a capital is refused.
        for (const Scored& scored : SCORINGS) {
            if (nameOf(scored.name) == *given) {
                season_.rules.scoring = scored.scoring;
                return;
            }
        }
        fail(node, "'scoring' must be points, time or percent, not '" + *given + "'");
    }

    void readPoints(const toml::node& node) {
        const auto* list = node.as_array();
        if (list == nullptr) {
            fail(node,
                 "'points' must be a list of whole numbers, not " + std::string(typeName(node)));
            return;
        }
        if (list->empty()) {
            fail(node, "'points' must hold at least one number");
            return;
        }
        // The list replaces whatever points the rules held instead of adding to them.
        season_.rules.points.clear();
        for (const toml::node& element : *list) {
            const std::optional<std::int64_t> points = number(element, "points");
            if (!points) {
                return;
            }
            // Checked while still signed and 64 bits wide: cast first, -1 would become 4294967295.
            // Both ends are allowed, so 1000000 passes and 1000001 does not.
            if (*points < 0 || *points > MOST_POINTS) {
                fail(element, "'points' must be from 0 to " + std::to_string(MOST_POINTS) +
                                  ", not " + std::to_string(*points));
                return;
            }
            season_.rules.points.push_back(static_cast<std::uint32_t>(*points));
        }
    }

    void readDropWorst(const toml::node& node) {
        const std::optional<std::int64_t> dropped = number(node, "drop_worst");
        if (!dropped) {
            return;
        }
        // The range is checked before the cast here too; 0 is allowed.
        if (*dropped < 0 || *dropped > MOST_DROPPED) {
            fail(node, "'drop_worst' must be from 0 to " + std::to_string(MOST_DROPPED) + ", not " +
                           std::to_string(*dropped));
            return;
        }
        season_.rules.dropWorst = static_cast<std::uint32_t>(*dropped);
    }

    void readDrivers(const toml::node& node) {
        const auto* table = node.as_table();
        if (table == nullptr) {
            fail(node, "'drivers' must be a table of names, not " + std::string(typeName(node)));
            return;
        }
        for (const auto& [key, shown] : *table) {
            const std::optional<std::string> name = text(shown, "drivers");
            if (!name) {
                return;
            }
            // Both sides are trimmed before they are stored, and an empty result on either side is
            // refused. The problem is placed at the value even when the key is the empty one.
            const std::optional<std::string> found = boards::trimmedName(key.str());
            const std::optional<std::string> trimmed = boards::trimmedName(*name);
            if (!found || !trimmed) {
                fail(shown, "an empty name in 'drivers'");
                return;
            }
            // addDriverAlias answers with a text: empty when the pair was taken, otherwise the
            // message shown at this entry.
            if (const std::string clash = boards::addDriverAlias(season_.drivers, *found, *trimmed);
                !clash.empty()) {
                fail(shown, clash);
                return;
            }
        }
    }

    // With the folder "seasons/", "laps/a" becomes "seasons/laps/a", while an absolute path stays
    // as given. The value's place is kept beside the path so that checkSeasonPaths can still point
    // at it after the parsed table is gone.
    SeasonPath pathOf(const std::string& given, const toml::node& node) {
        return SeasonPath{.path = folder_.empty() || isAbsolute(given) ? given : folder_ + given,
                          .at = placeOfNode(node.source())};
    }

    void readRounds(const toml::node& node) {
        const auto* list = node.as_array();
        // This test also covers the loop below, where as_table is dereferenced without a check of
        // its own.
        if (list == nullptr || !list->is_array_of_tables()) {
            fail(node, "'round' must be tables, each a [[round]]");
            return;
        }
        for (const toml::node& element : *list) {
            readRound(*element.as_table());
            if (failed()) {
                return;
            }
        }
    }

    // Builds the round apart and adds it to the season only when it is complete, so the season
    // never holds half a round. Its keys too arrive in the order of their names, "exclude" before
    // "name"; what is missing can therefore be told only after the loop.
    void readRound(const toml::table& table) {
        SeasonRound round;
        round.at = placeOfNode(table.source());
        bool named = false;
        bool tracked = false;
        for (const auto& [key, node] : table) {
            const std::string_view name = key.str();
            if (!isKey(ROUND_KEYS, name)) {
                failAt(placeOfNode(key.source()), "unknown key " + quoted(name) +
                                                      " (a round's keys: " + listed(ROUND_KEYS) +
                                                      ")");
                return;
            }
            if (name == "name") {
                const std::optional<std::string> given = text(node, "name");
                if (!given) {
                    return;
                }
                if (given->empty()) {
                    fail(node, "a round's name must not be empty");
                    return;
                }
                // The round being read is not in the list yet, so it is not compared with itself.
                // Names differing only in case count as different.
                for (const SeasonRound& before : season_.rounds) {
                    if (before.name == *given) {
                        fail(node, "two rounds are named '" + *given + "'");
                        return;
                    }
                }
                round.name = *given;
                named = true;
            } else if (name == "track") {
                const std::optional<std::string> given = text(node, "track");
                if (!given) {
                    return;
                }
                round.track = pathOf(*given, node);
                tracked = true;
            } else if (name == "exclude") {
                if (!readExclusions(round, node)) {
                    return;
                }
            } else if (!readReplays(round, node)) {
                return;
            }
        }
        // The name is tested first because the messages after it quote it.
        if (!named) {
            failAt(round.at, "a round without a name");
        } else if (!tracked) {
            // An empty list of replays ends up here as well as a missing key, since both leave
            // nothing in round.replays.
            failAt(round.at, "round '" + round.name + "' has no track");
        } else if (round.replays.empty()) {
            failAt(round.at, "round '" + round.name + "' has no replays");
        } else {
            season_.rounds.push_back(std::move(round));
        }
    }

    // Returns false only after a problem was recorded. A single text is treated as a list of one;
    // in a list each path keeps its own element's place, so a missing replay is reported at its
    // own entry.
    bool readReplays(SeasonRound& round, const toml::node& node) {
        if (node.is_string()) {
            round.replays.push_back(pathOf(*node.value<std::string>(), node));
            return true;
        }
        const auto* list = node.as_array();
        if (list == nullptr) {
            fail(node,
                 "'replays' must be a text or a list of texts, not " + std::string(typeName(node)));
            return false;
        }
        for (const toml::node& element : *list) {
            const std::optional<std::string> given = text(element, "replays");
            if (!given) {
                return false;
            }
            round.replays.push_back(pathOf(*given, element));
        }
        return true;
    }

    // [{sha256 = "...", reason = "..."}, {file = "...", reason = "..."}], or [[round.exclude]].
    bool readExclusions(SeasonRound& round, const toml::node& node) {
        const auto* list = node.as_array();
        if (list == nullptr || !list->is_array_of_tables()) {
            fail(node, "'exclude' must be a list of tables, each {sha256 = \"...\", reason = "
                       "\"...\"} or {file = \"...\", reason = \"...\"}");
            return false;
        }
        for (const toml::node& element : *list) {
            const toml::table& table = *element.as_table();
            const FilePlace at = placeOfNode(table.source());
            // The node that names the replay, null until one is met. Its type is checked only
            // after the loop, once it is known that a reason is there too.
            const toml::node* key = nullptr;
            bool bySha256 = false;
            std::optional<std::string> reason;
            // Starts at the whole exclusion so that it is never null; it moves to the reason's
            // value when there is one.
            const toml::node* reasonNode = &element;
            for (const auto& [name, value] : table) {
                if (!isKey(EXCLUSION_KEYS, name.str())) {
                    failAt(placeOfNode(name.source()),
                           "unknown key " + quoted(name.str()) +
                               " (an exclusion's keys: " + listed(EXCLUSION_KEYS) + ")");
                    return false;
                }
                if (name.str() == "reason") {
                    reason = text(value, "reason");
                    reasonNode = &value;
                    if (!reason) {
                        return false;
                    }
                    continue;
                }
                // TOML allows no key twice in a table, so a second one here must be the other
                // kind.
                if (key != nullptr) {
                    fail(value, "an exclusion names its replay by 'sha256' or by 'file', not both");
                    return false;
                }
                key = &value;
                bySha256 = name.str() == "sha256";
            }
            if (key == nullptr) {
                failAt(at, "an exclusion without 'sha256' or 'file'");
                return false;
            }
            if (!reason) {
                failAt(at, "an exclusion without a 'reason'");
                return false;
            }
            const std::optional<std::string> given = text(*key, bySha256 ? "sha256" : "file");
            if (!given) {
                return false;
            }
            // A file's path as the round's replays are given, the member's part as it is.
            std::string path = *given;
            // An empty path, or one that starts with the separator, goes to makeExclusion as
            // written. Joined to the folder, an empty path would turn into the folder itself and
            // no longer look empty.
            if (!bySha256 && !path.empty() && !path.starts_with(boards::MEMBER_SEPARATOR)) {
                // Only the part before the first separator is a path on disk and gets the folder;
                // the rest is put back unchanged, separator included. Without a separator, substr
                // takes the whole text and nothing is appended.
                const std::size_t member = path.find(boards::MEMBER_SEPARATOR);
                path = pathOf(path.substr(0, member), *key).path +
                       (member == std::string::npos ? "" : path.substr(member));
            }
            boards::ExclusionMade made = boards::makeExclusion(
                bySha256 ? boards::Exclusion::Key::Sha256 : boards::Exclusion::Key::Path,
                bySha256 ? *given : path, *reason,
                season_.file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column));
            if (!made.problem.empty()) {
                // The place depends on how makeExclusion words its problem: one that starts with
                // "no reason" is shown at the reason, any other at the key. A change of that
                // wording has to be made here too.
                fail(made.problem.starts_with("no reason") ? *reasonNode : *key, made.problem);
                return false;
            }
            round.exclusions.push_back(std::move(made.exclusion));
        }
        return true;
    }

    std::string folder_;
    Season season_;
    std::string problem_;
};

// A season may name a directory wherever it may name a file, so either will do.
bool exists(const std::string& path) {
    return isDirectory(path) || fileExists(path);
}

} // namespace

// Gives "cup.toml:12:3: ", ready for the message to follow. The source text handed to
// makeExclusion has the same form without the closing colon and space.
std::string placeOf(const Season& season, FilePlace at) {
    return season.file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
}

// A syntax error ends it at once, with only the file's name set in the season. Otherwise Reader
// looks at the keys, and on a problem the season comes back partly filled, so callers must test
// the problem first. Nothing here asks whether the paths exist; that is checkSeasonPaths' part.
SeasonRead readSeason(std::string_view file, std::string_view text) {
    SeasonRead read;
    // Without a source path: the file is named in each problem here, and toml++ would keep
    // the name in a shared pointer of its own.
    toml::parse_result parsed = toml::parse(text);
    // With exceptions off, parse returns a result that is either a table or an error, and table()
    // may be called only after this test.
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        read.season.file = std::string(file);
        read.problem =
            placeOf(read.season, placeOfNode(error.source())) + std::string(error.description());
        return read;
    }
    Reader reader(file);
    reader.read(parsed.table());
    read.problem = reader.problem();
    read.season = reader.take();
    return read;
}

// Stops at the first path that is not there, going round by round with the track before the
// replays, and returns "" when all are found. The paths are already joined to the season's folder,
// so the message shows the path that was looked for, not the text in the file. Paths in exclusions
// are not looked at.
std::string checkSeasonPaths(const Season& season) {
    for (const SeasonRound& round : season.rounds) {
        if (!exists(round.track.path)) {
            return placeOf(season, round.track.at) + "no such track file or directory: '" +
                   round.track.path + "'";
        }
        for (const SeasonPath& replays : round.replays) {
            if (!exists(replays.path)) {
                return placeOf(season, replays.at) + "no such replay or directory: '" +
                       replays.path + "'";
            }
        }
    }
    return {};
}

} // namespace vrellix::season
