// Reads the listing mode's words into a ListingRequest, or names the first problem with them.
#include "listing/listing_options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "boards/board_output.hpp"
#include "records/record_output.hpp"

namespace vrellix::listing {

using boards::boardTableColumnNames;
using records::RANK_COLUMN;
using records::tableColumnNames;
namespace {

// Parsing goes in two stages, since the meaning of some words depends on others that may come
// later. readListingRequest first walks the words once: findOption matches each option against
// OPTIONS, and applyValue or applyFlag switches on its OptionId and stores it in the request, or
// in AskedOutputs when it cannot be settled yet. Then settleOutputs fixes where each format goes,
// readColumns checks the column names against the chosen kind of table, and the last checks refuse
// options that do not go together. The helpers that can fail return the problem as text, empty for
// none, and the first problem ends the parse. No file is opened here: names and patterns are kept
// as text.
enum class OptionId {
    Table,
    Json,
    Csv,
    Html,
    Markdown,
    BBCode,
    Xlsx,
    Output,
    Force,
    Title,
    Strict,
    Sort,
    Track,
    SaveTracks,
    FilesFrom,
    Null,
    Jobs,
    Color,
    Columns,
    Leaderboard,
    Driver,
    DriverNames,
    Season,
    Per,
    AllTracks,
    ExcludeFrom,
    FarAhead,
    LeftOff,
    Top,
    Hidden,
    Help,
    Version
};

// Whether an option takes a value: never, always ("--name=value" or "--name value"), or only
// as "--name=value" (a format's FILE: the next word stays an operand).
enum class Takes : std::uint8_t { Nothing, Value, ValueAfterEquals };

// The name as characters, not a view: a table of pointers is relocated at every start-up of the
// static program, which never reads the listing's options.
struct OptionSpec {
    // Room for 15 characters and the NUL that name() relies on to find the end; the longest names
    // now, such as "exclude-from", have 12. The bytes after a shorter name are zero.
    std::array<char, 16> spelled;
    Takes takes;
    OptionId id;

    // Measures up to the first NUL, so the padding is not part of the name. The view points into
    // the entry itself, which for OPTIONS lives as long as the program.
    std::string_view name() const { return spelled.data(); }
    // True for both kinds of value, so it answers whether "=value" is allowed. Whether the next
    // word may be the value is a separate question, which the caller settles by testing for
    // Takes::Value.
    bool takesValue() const { return takes != Takes::Nothing; }
};

// The count is written out: an entry beyond it does not compile, while a count set too high would
// leave an entry with an empty name at the end. The order does not matter to findOption, but a new
// name can make a prefix that used to work ambiguous.
constexpr std::array<OptionSpec, 32> OPTIONS = {{
    {.spelled = {"table"}, .takes = Takes::ValueAfterEquals, .id = OptionId::Table},
    {.spelled = {"json"}, .takes = Takes::ValueAfterEquals, .id = OptionId::Json},
    {.spelled = {"csv"}, .takes = Takes::ValueAfterEquals, .id = OptionId::Csv},
    {.spelled = {"html"}, .takes = Takes::ValueAfterEquals, .id = OptionId::Html},
    {.spelled = {"markdown"}, .takes = Takes::ValueAfterEquals, .id = OptionId::Markdown},
    {.spelled = {"bbcode"}, .takes = Takes::ValueAfterEquals, .id = OptionId::BBCode},
    {.spelled = {"xlsx"}, .takes = Takes::Value, .id = OptionId::Xlsx},
    {.spelled = {"output"}, .takes = Takes::Value, .id = OptionId::Output},
    {.spelled = {"force"}, .takes = Takes::Nothing, .id = OptionId::Force},
    {.spelled = {"title"}, .takes = Takes::Value, .id = OptionId::Title},
    {.spelled = {"strict"}, .takes = Takes::Nothing, .id = OptionId::Strict},
    {.spelled = {"sort"}, .takes = Takes::Value, .id = OptionId::Sort},
    {.spelled = {"track"}, .takes = Takes::Value, .id = OptionId::Track},
    {.spelled = {"save-tracks"}, .takes = Takes::Value, .id = OptionId::SaveTracks},
    {.spelled = {"files-from"}, .takes = Takes::Value, .id = OptionId::FilesFrom},
    {.spelled = {"null"}, .takes = Takes::Nothing, .id = OptionId::Null},
    {.spelled = {"jobs"}, .takes = Takes::Value, .id = OptionId::Jobs},
    {.spelled = {"color"}, .takes = Takes::Value, .id = OptionId::Color},
    {.spelled = {"columns"}, .takes = Takes::Value, .id = OptionId::Columns},
    {.spelled = {"leaderboard"}, .takes = Takes::Nothing, .id = OptionId::Leaderboard},
    {.spelled = {"driver"}, .takes = Takes::Value, .id = OptionId::Driver},
    {.spelled = {"driver-names"}, .takes = Takes::Value, .id = OptionId::DriverNames},
    {.spelled = {"season"}, .takes = Takes::Value, .id = OptionId::Season},
    {.spelled = {"per"}, .takes = Takes::Value, .id = OptionId::Per},
    {.spelled = {"all-tracks"}, .takes = Takes::Nothing, .id = OptionId::AllTracks},
    {.spelled = {"exclude-from"}, .takes = Takes::Value, .id = OptionId::ExcludeFrom},
    {.spelled = {"far-ahead"}, .takes = Takes::Value, .id = OptionId::FarAhead},
    {.spelled = {"left-off"}, .takes = Takes::Nothing, .id = OptionId::LeftOff},
    {.spelled = {"top"}, .takes = Takes::Value, .id = OptionId::Top},
    {.spelled = {"hidden"}, .takes = Takes::Nothing, .id = OptionId::Hidden},
    {.spelled = {"help"}, .takes = Takes::Nothing, .id = OptionId::Help},
    {.spelled = {"version"}, .takes = Takes::Nothing, .id = OptionId::Version},
}};

// Kept by hand beside OPTIONS: the parser reads nothing from this text, so a new option needs an
// entry there, a case in applyValue or applyFlag, and its lines here.
constexpr std::string_view USAGE =
    "Usage: vrellix REPLAY [-t] [-tn NAME] [-o]\n"
    "       vrellix [--table|--json|--csv|--html|--markdown|--bbcode[=FILE]]...\n"
    "               [--xlsx=FILE]... [OPTION]... PATH...\n"
    "       vrellix --leaderboard [--driver=FORM] [--per=gear|car] [OPTION]... PATH...\n"
    "       vrellix --season=FILE [--leaderboard] [OPTION]...\n"
    "       vrellix --help | --version\n"
    "\n"
    "Shows what a racing replay holds and saves the track it was driven on.\n"
    "\n"
    "One replay (the first word does not begin with \"--\"):\n"
    "  REPLAY         the replay file; \".rpl\" is appended when its name has no \".\"\n"
    "  -t             also save the replay's track as a track file\n"
    "  -tn NAME       with -t: save it as NAME (\".trk\" appended when it has no \".\")\n"
    "  -o             with -t: replace an existing track file\n"
    "\n"
    "Many replays: one record per replay on standard output. A PATH is a replay, an\n"
    "archive (zip, tar, tar.gz, tar.bz2, tar.xz, tar.zst, 7z) whose *.rpl members are\n"
    "read, \"-\" for one replay on standard input, or a directory searched for *.rpl\n"
    "files and archives (*.zip, *.tar, *.tgz, ...) in any letter case.\n"
    "  --table[=FILE]       a table for people (the default)\n"
    "  --json[=FILE]        JSON Lines: one object per replay and line\n"
    "  --csv[=FILE]         CSV with a header row\n"
    "  --html[=FILE]        a web page of one table of all replays\n"
    "  --markdown[=FILE]    the table as GitHub-flavoured Markdown, for a chat: a\n"
    "                       heading and a table a board, every name escaped\n"
    "  --bbcode[=FILE]      the table as BBCode's [table], for a forum post\n"
    "  --xlsx=FILE          a spreadsheet (xlsx) of all replays\n"
    "                       Each format goes into its FILE, or without one to standard\n"
    "                       output (one format at most); any number of them, from one\n"
    "                       read of the replays. Only FILEs: nothing on standard output\n"
    "  --output=FILE        write into FILE what would go to standard output\n"
    "  --force              let every FILE replace an existing file\n"
    "  --title=TEXT         the page's title (default: Replays)\n"
    "  --sort=ORDER         input (default), name, or time (leaderboard order)\n"
    "  --track=PATH         an official track: a track file, a replay (its track), or a\n"
    "                       directory of *.trk and *.rpl files; may be given again.\n"
    "                       Each record says which one its track is (by its file name)\n"
    "  --strict             also fail when a replay has warnings or is a copy of another\n"
    "                       (on a leaderboard: or came from two drivers, as it is or\n"
    "                       under another car or colour, or --driver's pattern gave\n"
    "                       up on its path)\n"
    "  --save-tracks=DIR    save each distinct track once into DIR\n"
    "  --files-from=FILE    also read paths from FILE, one per line (\"-\": standard input)\n"
    "  --null               with --files-from: paths end in NUL bytes, not line ends\n"
    "                       (without it, a line's CR LF end is taken as its end)\n"
    "  --hidden             also names beginning with \".\" in directories, and members\n"
    "                       named so or under __MACOSX/ in archives\n"
    "  --jobs=N             read N replays at once (default: one per processor)\n"
    "  --color=WHEN         colour samples in the table: auto (default), always, never\n"
    "  --columns=LIST       the columns of the table, the page and the workbook,\n"
    "                       comma-separated, in this order: rank, time, fin, track,\n"
    "                       track-id, car, gear, colour, opponent, file, error\n"
    "                       (default: all; rank with --sort=time); on a terminal the\n"
    "                       table fits its width\n"
    "  --leaderboard        boards instead of records, in any format: one a track\n"
    "                       (with --track, a reference track), each driver ranked\n"
    "                       once by the best finished time; the columns: rank,\n"
    "                       driver, time, gap, car, gear, colour, attempts, marks,\n"
    "                       file, opponent (default title: Leaderboards)\n"
    "  --driver=FORM        who sent a replay: folder (the folder holding it, or the\n"
    "                       archive it is in), top (the first folder below the PATH\n"
    "                       it was found under), file (its name without the\n"
    "                       extension), or /REGEX/ (the first capture group of a\n"
    "                       PCRE2 pattern searched in the path); without it, every\n"
    "                       replay is an entry of its own\n"
    "  --driver-names=FILE  names shown for names found: \"found<TAB>shown\" a line\n"
    "  --per=gear|car       a board per track and gear mode, or per track and car\n"
    "  --all-tracks         with --track, the boards of the other tracks too\n"
    "  --exclude-from=FILE  replays that never rank: \"KEY<TAB>reason\" a line, KEY a\n"
    "                       sha256 or a replay's path as the table shows it\n"
    "  --far-ahead=P        mark a winner more than P percent ahead of the next\n"
    "                       driver (default 5, 0 for never; one decimal allowed: 2.5)\n"
    "  --left-off           after the boards, every replay on no board and why\n"
    "  --top=N              each board (and the standings) down to rank N, with every\n"
    "                       entry tied at N; not ranked ones and --left-off stay\n"
    "  --season=FILE        the standings of a season that the TOML FILE describes:\n"
    "                       its rounds, each the board of its own replays on its own\n"
    "                       track (less the round's exclude = [...]), scored by\n"
    "                       points, time or percent; with --leaderboard, the rounds'\n"
    "                       boards instead; the columns: pos, change, driver,\n"
    "                       total, rounds\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "Each FILE is written whole or not at all, never over an existing file without\n"
    "--force; two outputs into one file are a wrong command line.\n"
    "\n"
    "Exit status of many replays, a leaderboard and a season:\n"
    "  0  every replay read whole (and on one of --track's tracks, or its round's)\n"
    "  1  some replay was not, or (with --strict) has warnings or is a copy, or on a\n"
    "     leaderboard came from two drivers, as it is or under another car or\n"
    "     colour; or a track could not be saved, the list of --files-from could not\n"
    "     be read, or memory ran out\n"
    "  2  a wrong command line (a FILE that exists without --force too, a --driver\n"
    "     pattern that does not compile, a bad line of --exclude-from)\n"
    "  3  an output could not be written (a FILE, or standard output); the others\n"
    "     are written as they would be without it\n"
    "A replay named \"--x\" is reached as ./--x.\n"
    "\n"
    "See also: the manual page vrellix(1); README.md, docs/organisers-guide.md,\n"
    "docs/listing.md, docs/records.md, docs/leaderboards.md, docs/seasons.md and\n"
    "docs/replay-format.md, installed in share/doc/vrellix.\n";

// Either option is set and problem is empty, or option is null and problem says why. The pointer
// leads into OPTIONS and so stays valid after the search.
struct Match {
    const OptionSpec* option = nullptr;
    std::string problem;
};

// The option named exactly, or by a prefix no other option shares.
Match findOption(std::string_view name) {
    // Holds the latest prefix match, which means something only when prefixMatches ends at 1.
    const OptionSpec* found = nullptr;
    int prefixMatches = 0;
    for (const OptionSpec& option : OPTIONS) {
        // An exact name wins at once, however many longer names begin with it: "driver" is found
        // although "driver-names" starts the same, while "driv" fits both and is ambiguous.
        if (option.name() == name) {
            return Match{.option = &option, .problem = {}};
        }
        // The option's name must start with what was typed, not the other way round: "tr" finds
        // "track", but "tracks" finds nothing. An empty name, as in "--=x", is a prefix of every
        // option and so ends as ambiguous.
        if (option.name().starts_with(name)) {
            found = &option;
            ++prefixMatches;
        }
    }
    // Decided after the whole table is seen, since a second prefix match or the exact name may
    // still follow the first match.
    if (prefixMatches == 1) {
        return Match{.option = found, .problem = {}};
    }
    // Shows the name as typed, without a value, because the caller has cut the word at its "=".
    const std::string shown = "'--" + std::string(name) + "'";
    return Match{.option = nullptr,
                 .problem = prefixMatches == 0 ? "unrecognized option " + shown
                                               : "option " + shown + " is ambiguous"};
}

// Callers pass the option's full name from the table, so an abbreviation is spelled out:
// "--so=size" gives "invalid argument 'size' for '--sort'".
std::string badValue(std::string_view option, std::string_view value) {
    return "invalid argument '" + std::string(value) + "' for '--" + std::string(option) + "'";
}

// The standings' columns, made at the first use: a table of views would be relocated at every
// start-up of the static program.
std::span<const std::string_view> standingsColumnNames() {
    // A function's static, so the returned span stays valid for later calls too. The names are
    // literals, and the vector holds views of them.
    static const std::vector<std::string_view> names = {"pos", "change", "driver", "total",
                                                        "rounds"};
    return names;
}

// --columns' names, each one of the table's (the listing's, the leaderboard's or the
// standings') and given once, the listing's rank only first.
std::string readColumns(ListingRequest& request, std::string_view list) {
    // A season shows standings unless --leaderboard asks for its rounds' boards, so the season
    // test must also look at leaderboard. This is why the list can be checked only after the last
    // word: in "--columns=driver --leaderboard" the name "driver" is judged against the boards'
    // columns.
    const std::span<const std::string_view> known = request.season && !request.leaderboard
                                                        ? standingsColumnNames()
                                                    : request.leaderboard ? boardTableColumnNames()
                                                                          : tableColumnNames();
    // The names are added one by one below, so when a later name is refused the earlier ones are
    // already in the request; the caller must look at the returned problem first.
    request.columns.clear();
    while (true) {
        // Takes one name a turn. For "time,car" the first comma is at 4, which gives "time" and
        // leaves "car"; the next search finds no comma, and substr with npos takes all that is
        // left.
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        // Names must match in full and in the same case; unlike options they cannot be shortened.
        // An empty name, from an empty list, a doubled comma or a comma at the end, is looked up
        // like the others.
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            std::string names;
            for (const std::string_view each : known) {
                names += names.empty() ? "" : ", ";
                names += each;
            }
            return "unknown column '" + std::string(name) +
                   "' for '--columns' (the columns: " + names + ")";
        }
        // Compares with the names accepted so far, so "time,car,time" fails at its third name.
        if (std::find(request.columns.begin(), request.columns.end(), name) !=
            request.columns.end()) {
            return "column '" + std::string(name) + "' given twice in '--columns'";
        }
        // Applies to the plain listing alone: "time,rank" is refused there but passes with
        // --leaderboard. Since rank can then stand only at the front, the later check for
        // '--sort=time' needs to look at the first column and no further.
        if (name == RANK_COLUMN && !request.columns.empty() && !request.leaderboard &&
            !request.season) {
            return "the rank can only be the first of '--columns'";
        }
        request.columns.emplace_back(name);
        // No comma was found, so this was the last name and the list is accepted.
        if (comma == std::string_view::npos) {
            return {};
        }
        list.remove_prefix(comma + 1);
    }
}

// --left-off with CSV alone: the CSV's rows are the boards', and nothing else would show them.
std::string leftOffProblem(const ListingRequest& request) {
    // all_of is also true for an empty list, so this must run after settleOutputs, which leaves at
    // least one output when it succeeds. One other format is enough to pass: "--csv=a.csv
    // --json=b.json --left-off" is accepted.
    const bool csvAlone = std::all_of(
        request.outputs.begin(), request.outputs.end(),
        [](const RequestedOutput& output) { return output.format == OutputFormat::Csv; });
    if (request.leftOff && csvAlone) {
        return "'--left-off' has no CSV form (the CSV's rows are the boards'): give --json, "
               "--table, --html or --xlsx=FILE";
    }
    return {};
}

// What the words say of the outputs before they are settled: each format word and --xlsx in
// the order given, and --output's FILE.
struct AskedOutputs {
    // One entry for each format word, repeats included. They are only gathered here because
    // --output may stand before or after the format it belongs to.
    std::vector<RequestedOutput> asked;
    std::optional<std::string> outputFile; // --output; none: standard output
    std::optional<std::string> columns;    // --columns, read once every option is known
};

// Called for the format options alone, with --table falling to the default. A new format needs its
// own case, or it would be written as a table without any error.
OutputFormat formatOf(OptionId id) {
    switch (id) {
    case OptionId::Json:
        return OutputFormat::Json;
    case OptionId::Csv:
        return OutputFormat::Csv;
    case OptionId::Html:
        return OutputFormat::Html;
    case OptionId::Markdown:
        return OutputFormat::Markdown;
    case OptionId::BBCode:
        return OutputFormat::BBCode;
    case OptionId::Xlsx:
        return OutputFormat::Xlsx;
    default:
        return OutputFormat::Table;
    }
}

// The words that ask for a format, as --help names them.
std::string_view formatWord(OutputFormat format) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a format added without its word here.
    switch (format) {
    case OutputFormat::Json:
        return "--json";
    case OutputFormat::Csv:
        return "--csv";
    case OutputFormat::Html:
        return "--html";
    case OutputFormat::Xlsx:
        return "--xlsx";
    case OutputFormat::Markdown:
        return "--markdown";
    case OutputFormat::BBCode:
        return "--bbcode";
    case OutputFormat::Table:
        break;
    }
    return "--table";
}

std::string quoted(std::string_view text) {
    std::string shown(1, '\'');
    shown += text;
    shown += '\'';
    return shown;
}

// The outputs as the request holds them: standard output's first, then the FILEs in the order
// given; or why they cannot be so.
std::string settleOutputs(ListingRequest& request, AskedOutputs& asked) {
    // Splits the outputs into the one without a FILE and those with one. "--csv=a.csv --json"
    // leaves JSON as the standard one and a.csv among the files, and the request then lists JSON
    // first.
    std::optional<RequestedOutput> standard;
    std::vector<RequestedOutput> files;
    for (RequestedOutput& output : asked.asked) {
        // The entries are moved out, so asked.asked must not be read again afterwards.
        if (output.file) {
            files.push_back(std::move(output));
        } else if (standard && standard->format != output.format) {
            return "only one format may go to standard output, not both " +
                   std::string(formatWord(standard->format)) + " and " +
                   std::string(formatWord(output.format)) + " (give one of them =FILE)";
        } else {
            // Either the first format for standard output or the same one again: "--json --json"
            // is accepted and counts once, while "--json --csv" was refused above.
            standard = std::move(output);
        }
    }
    // The table is the default only when no format was asked for at all. With "--csv=a.csv" alone,
    // standard stays empty and nothing goes to standard output. This has to come before --output
    // is applied, so that "--output=x" alone writes the table into x.
    if (!standard && files.empty()) {
        standard = RequestedOutput{.format = OutputFormat::Table, .file = std::nullopt};
    }
    // Gives the standard output's format a FILE, so "--json --output=x" asks for the same as
    // "--json=x". "--output=-" has left outputFile empty and skips this, even when no format goes
    // to standard output.
    if (asked.outputFile) {
        if (!standard) {
            return "'--output' is for the format that would go to standard output, and none "
                   "does: name its FILE with the format, as --json=FILE";
        }
        standard->file = std::move(asked.outputFile);
    }
    request.outputs.clear();
    if (standard) {
        request.outputs.push_back(std::move(*standard));
    }
    for (RequestedOutput& file : files) {
        request.outputs.push_back(std::move(file));
    }
    // Two outputs into one file would each replace the other's: the names as given here, the
    // files they lead to before the run starts.
    for (std::size_t i = 0; i < request.outputs.size(); ++i) {
        // Starting at i + 1 compares each pair once and no output with itself.
        for (std::size_t j = i + 1; j < request.outputs.size(); ++j) {
            const std::optional<std::string>& first = request.outputs[i].file;
            // An output without a file is skipped, as it names nothing to collide with. The
            // comparison is of text alone: "--json=out --csv=out" is refused here, but "out" and
            // "./out" count as different. The same format twice into one name is refused too.
            if (first && first == request.outputs[j].file) {
                return std::string(formatWord(request.outputs[i].format)) + " and " +
                       std::string(formatWord(request.outputs[j].format)) + " name the same file " +
                       quoted(*first);
            }
        }
    }
    return {};
}

// Stores one option's value and returns an empty string, or returns the problem. Apart from
// --track and the formats, which add up, a repeated option overwrites what its earlier value
// stored.
std::string applyValue(ListingRequest& request, AskedOutputs& outputs, const OptionSpec& option,
                       std::string_view value) {
    switch (option.id) {
    case OptionId::Table:
    case OptionId::Json:
    case OptionId::Csv:
    case OptionId::Html:
    case OptionId::Markdown:
    case OptionId::BBCode:
    case OptionId::Xlsx:
        // "--json=" is refused rather than taken as "--json": an empty FILE is more likely a
        // mistake than a wish for standard output.
        if (value.empty()) {
            return badValue(option.name(), value);
        }
        // Tested before the output is added, since "-" becomes an output without a file just
        // below. That is why an xlsx output always has a FILE when it reaches settleOutputs.
        if (value == "-" && option.id == OptionId::Xlsx) {
            return "a workbook is never written to standard output: name a file ('./-' for one "
                   "named '-')";
        }
        // "--json=-" ends up the same as "--json", so it too counts toward the one format on
        // standard output and can be given a FILE by --output.
        outputs.asked.push_back(RequestedOutput{.format = formatOf(option.id),
                                                .file = value == "-"
                                                            ? std::nullopt // standard output
                                                            : std::optional<std::string>(value)});
        return {};
    // The last --output counts, and "--output=-" takes back a FILE given earlier.
    case OptionId::Output:
        if (value.empty()) {
            return badValue(option.name(), value);
        }
        // "-": standard output, as without the option
        outputs.outputFile =
            value == "-" ? std::nullopt : std::optional<std::string>(std::string(value));
        return {};
    case OptionId::Sort:
        // Remembered apart from the order itself, because "--sort=input" asks for what is the
        // default anyway; without this, --season could not tell that the option was given and
        // refuse it.
        request.sortGiven = true;
        if (value == "input") {
            request.sort = SortOrder::Input;
        } else if (value == "name") {
            request.sort = SortOrder::Name;
        } else if (value == "time") {
            request.sort = SortOrder::Time;
        } else {
            return badValue(option.name(), value);
        }
        return {};
    case OptionId::Color:
        if (value == "auto") {
            request.colour = ColourChoice::Auto;
        } else if (value == "always") {
            request.colour = ColourChoice::Always;
        } else if (value == "never") {
            request.colour = ColourChoice::Never;
        } else {
            return badValue(option.name(), value);
        }
        return {};
    case OptionId::Jobs: {
        unsigned jobs = 0;
        // from_chars takes digits only here: no blanks, no "+", and no "-" for an unsigned type.
        // It stops at the first other character, so the end is compared too and "4x" is refused.
        // An empty value or a number too large for the type comes back as an error.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
        if (error != std::errc() || end != value.data() + value.size() || jobs == 0 ||
            jobs > MAX_JOBS) {
            return badValue(option.name(), value);
        }
        request.jobs = jobs;
        return {};
    }
    case OptionId::Top: {
        std::uint64_t top = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), top);
        // Zero is refused for a second reason: later, top > 0 is the test for whether --top was
        // given. There is no upper limit besides the 64-bit type.
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            top == 0) {
            return badValue(option.name(), value);
        }
        request.top = top;
        return {};
    }
    case OptionId::Columns: // read once every option is known: --leaderboard has its own
        outputs.columns = std::string(value);
        return {};
    // Stored as it is, an empty value included; the form and its pattern are not checked here.
    case OptionId::Driver:
        request.driver = std::string(value);
        return {};
    case OptionId::FarAhead: {
        // A percent with at most one decimal, from 0 to 100: kept in tenths.
        const std::size_t point = value.find('.');
        // Without a point this is the whole value, and the tenth below becomes "0". "2.5" splits
        // into "2" and "5".
        const std::string_view whole = value.substr(0, point);
        const std::string_view tenth =
            point == std::string_view::npos ? std::string_view("0") : value.substr(point + 1);
        std::uint32_t percent = 0;
        const auto [end, error] =
            std::from_chars(whole.data(), whole.data() + whole.size(), percent);
        // Both parts must be there: ".5" has no whole part, "2." has no tenth and "2.55" has two
        // digits, so all three are refused. The limit is in tenths: "100" gives 1000 and passes,
        // "100.1" gives 1001 and does not.
        if (whole.empty() || error != std::errc() || end != whole.data() + whole.size() ||
            tenth.size() != 1 || tenth[0] < '0' || tenth[0] > '9' ||
            percent * 10 + static_cast<std::uint32_t>(tenth[0] - '0') > 1000) {
            return badValue(option.name(), value);
        }
        // "2.5" becomes 2 * 10 + 5 = 25, and "5" becomes 50. Whole tenths keep the percentage
        // exact where a floating-point number would round it.
        request.farAheadTenths = percent * 10 + static_cast<std::uint32_t>(tenth[0] - '0');
        // The number cannot show that the option was given, since 0 is a valid value meaning
        // never; the check for --leaderboard needs to know.
        request.farAheadGiven = true;
        return {};
    }
    // There is no word for BoardSplit::None, so any other value than None later means that --per
    // was given.
    case OptionId::Per:
        if (value == "gear") {
            request.per = BoardSplit::Gear;
        } else if (value == "car") {
            request.per = BoardSplit::Car;
        } else {
            return badValue(option.name(), value);
        }
        return {};
    // The three share one check and one assignment: the conditional below picks the member of the
    // request to assign to, with driverNames as the last choice. An option added to these labels
    // needs a branch there too, or it would overwrite the driver names.
    case OptionId::DriverNames:
    case OptionId::Season:
    case OptionId::ExcludeFrom:
        if (value.empty()) {
            return badValue(option.name(), value);
        }
        (option.id == OptionId::Season        ? request.season
         : option.id == OptionId::ExcludeFrom ? request.excludeFrom
                                              : request.driverNames) = std::string(value);
        return {};
    case OptionId::Track:
    case OptionId::SaveTracks:
    case OptionId::FilesFrom:
        if (value.empty()) {
            return badValue(option.name(), value);
        }
        // Tracks are collected, one for each time the option is given, so this returns before the
        // assignment below, where a later value replaces an earlier one.
        if (option.id == OptionId::Track) {
            request.trackFiles.emplace_back(value);
            return {};
        }
        (option.id == OptionId::SaveTracks ? request.saveTracksDir : request.filesFrom) =
            std::string(value);
        return {};
    case OptionId::Title:
        if (value.empty()) {
            return badValue(option.name(), value);
        }
        request.title = std::string(value);
        return {};
    // Options that take no value do not get here, because the caller tests takesValue() first. A
    // new option with a value but no case would be accepted and ignored.
    default:
        return {};
    }
}

// Handles an option that stands alone: those that never take a value, and the formats written
// without "=". None of its cases fails; it returns a string so that the caller treats it like
// applyValue.
std::string applyFlag(ListingRequest& request, AskedOutputs& outputs, OptionId id) {
    switch (id) {
    case OptionId::Table:
    case OptionId::Json:
    case OptionId::Csv:
    case OptionId::Html:
    case OptionId::Markdown:
    case OptionId::BBCode:
        // No file means standard output, until settleOutputs perhaps gives it the FILE of
        // --output. --xlsx is not among these labels because it must have a value.
        outputs.asked.push_back(RequestedOutput{.format = formatOf(id), .file = std::nullopt});
        return {};
    case OptionId::Force:
        request.replaceFiles = true;
        return {};
    case OptionId::Leaderboard:
        request.leaderboard = true;
        return {};
    case OptionId::AllTracks:
        request.allTracks = true;
        return {};
    case OptionId::LeftOff:
        request.leftOff = true;
        return {};
    case OptionId::Null:
        request.nullSeparated = true;
        return {};
    case OptionId::Hidden:
        request.hidden = true;
        return {};
    case OptionId::Strict:
        request.strict = true;
        return {};
    case OptionId::Help:
        // Only noted: the words after it are still read, so "--help --bogus" reports the unknown
        // option as a problem.
        request.help = true;
        return {};
    case OptionId::Version:
        request.version = true;
        return {};
    default:
        return {};
    }
}

} // namespace

// Returns at the first problem with parse.problem set; the request then holds just what was stored
// up to that point. An empty problem means the words were accepted.
ListingParse readListingRequest(CommandLine words) {
    ListingParse parse;
    ListingRequest& request = parse.request;
    AskedOutputs outputs;
    bool optionsEnded = false;
    // Counts by index because an option may use up the following word as its value.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // A lone "-" is an operand, standing for standard input, and so is every word after "--",
        // whatever it begins with. An empty word also lands here.
        if (optionsEnded || !word.starts_with("-") || word == "-") {
            request.operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Single-dash words such as "-t" belong to the form for one replay and have no meaning in
        // this mode.
        if (!word.starts_with("--")) {
            parse.problem = "invalid option '" + std::string(word) + "'";
            return parse;
        }
        const std::string_view body = word.substr(2);
        // Only the first "=" divides name from value, so "--title=a=b" sets the title "a=b".
        // Without one, equals is npos and the whole body is the name.
        const std::size_t equals = body.find('=');
        const Match match = findOption(body.substr(0, equals));
        if (match.option == nullptr) {
            parse.problem = match.problem;
            return parse;
        }
        const OptionSpec& option = *match.option;
        std::string problem;
        // The order of these branches gives Takes its meaning. "--name=value" comes first for both
        // kinds of value. A format without "=" passes the two Takes::Value branches and ends in
        // applyFlag, so in "--json a.rpl" the second word stays an operand.
        if (option.takesValue() && equals != std::string_view::npos) {
            problem = applyValue(request, outputs, option, body.substr(equals + 1));
        } else if (option.takes == Takes::Value && i + 1 < words.size()) {
            // The next word is taken whatever it looks like: "--sort --json" fails with '--json'
            // as an invalid order. Advancing i keeps that word from being read again as an option
            // or operand.
            problem = applyValue(request, outputs, option, words[++i]);
        } else if (option.takes == Takes::Value) {
            // Reached when the option is the last word, with nothing left to take.
            problem = "option '--" + std::string(option.name()) + "' requires an argument";
        } else if (equals != std::string_view::npos) {
            problem = "option '--" + std::string(option.name()) + "' doesn't allow an argument";
        } else {
            problem = applyFlag(request, outputs, option.id);
        }
        if (!problem.empty()) {
            parse.problem = problem;
            return parse;
        }
    }
    // Comes before the checks below, so that "--help" alone is not refused for lacking a PATH. The
    // outputs are not settled in this case, and request.outputs is left as it was.
    if (request.help || request.version) {
        return parse;
    }
    // Must come before the checks on --columns and --left-off, which look at request.outputs.
    if (std::string problem = settleOutputs(request, outputs); !problem.empty()) {
        parse.problem = std::move(problem);
        return parse;
    }
    if (outputs.columns) {
        // By now season and leaderboard have their final values, which decide the list of names
        // allowed.
        if (std::string problem = readColumns(request, *outputs.columns); !problem.empty()) {
            parse.problem = std::move(problem);
            return parse;
        }
    }
    // JSON and CSV always carry every field: --columns is for what people read.
    const bool columnsWithoutTable =
        !request.columns.empty() && !request.asks(OutputFormat::Table) &&
        !request.asks(OutputFormat::Markdown) && !request.asks(OutputFormat::BBCode) &&
        !request.asks(OutputFormat::Html) && !request.asks(OutputFormat::Xlsx);
    // A season has its own checks and returns at their end, so it needs no PATH, and --far-ahead,
    // --top and --left-off are accepted without --leaderboard.
    if (request.season) {
        // The file says what these say, and names the replays of each round.
        const std::string_view said = !request.trackFiles.empty()       ? "'--track'"
                                      : request.driver                  ? "'--driver'"
                                      : request.driverNames             ? "'--driver-names'"
                                      : request.excludeFrom             ? "'--exclude-from'"
                                      : request.per != BoardSplit::None ? "'--per'"
                                      : request.allTracks               ? "'--all-tracks'"
                                      : request.sortGiven               ? "'--sort'"
                                      : request.filesFrom               ? "'--files-from'"
                                      : !request.operands.empty()       ? "a PATH"
                                                                        : "";
        // Only the first of the conflicting options is named, in the order of the list above:
        // "--season=s.toml --sort=name --per=car" complains about '--per'.
        if (!said.empty()) {
            parse.problem = std::string(said) + " with '--season': the season file says it";
        } else if (columnsWithoutTable) {
            parse.problem = "'--columns' chooses the columns of the table (--table, --markdown, "
                            "--bbcode), the page and the workbook only";
        } else if (const std::string problem = leftOffProblem(request); !problem.empty()) {
            parse.problem = problem;
        }
        return parse;
    }
    if (!request.leaderboard &&
        (request.driver || request.driverNames || request.per != BoardSplit::None ||
         request.allTracks || request.excludeFrom || request.farAheadGiven || request.leftOff ||
         request.top > 0)) {
        // Lists the same options as the condition above, with '--top' for whatever is left. An
        // option added to the condition but not here would be reported as '--top'.
        parse.problem = std::string(request.driver                    ? "'--driver'"
                                    : request.driverNames             ? "'--driver-names'"
                                    : request.per != BoardSplit::None ? "'--per'"
                                    : request.allTracks               ? "'--all-tracks'"
                                    : request.excludeFrom             ? "'--exclude-from'"
                                    : request.farAheadGiven           ? "'--far-ahead'"
                                    : request.leftOff                 ? "'--left-off'"
                                                                      : "'--top'") +
                        " is for '--leaderboard'";
    } else if (const std::string problem = leftOffProblem(request); !problem.empty()) {
        // With --left-off this is reached only on a leaderboard, as the branch before has refused
        // it elsewhere.
        parse.problem = problem;
    } else if (columnsWithoutTable) {
        parse.problem = "'--columns' chooses the columns of the table (--table, --markdown, "
                        "--bbcode), the page and the workbook only";
    } else if (!request.columns.empty() && request.columns.front() == RANK_COLUMN &&
               request.sort != SortOrder::Time && !request.leaderboard) {
        // In a plain listing a rank comes from the order by time, so "--columns=rank,time" without
        // that sort has nothing to number. A leaderboard ranks by itself and is let through.
        parse.problem = "the rank column needs '--sort=time'";
    } else if (request.operands.empty() && !request.filesFrom) {
        // --files-from counts as a source of paths by being given; whether its list holds any is
        // not known here.
        parse.problem = "no replay or directory given";
    } else if (request.filesFrom == "-" &&
               std::find(request.operands.begin(), request.operands.end(), "-") !=
                   request.operands.end()) {
        // Standard input can be read through only once, so it cannot serve both as a replay and as
        // the list of paths.
        parse.problem = "'-' and '--files-from=-' both read standard input";
    }
    return parse;
}

std::string_view usageText() {
    // The view is of a string literal, so it stays valid for the life of the program.
    return USAGE;
}

} // namespace vrellix::listing
