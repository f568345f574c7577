// The listing mode's main: reads the request, sets up the path source, the track saver and the
// output, runs the ordered batch and ends the run in one place, however it ended: every way the
// process may end (the reader gone, a write error, the keyboard interrupt) is returned to here.
#include "listing/listing_run.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/ordered_batch.hpp"
#include "batch/path_source.hpp"
#include "batch/progress_line.hpp"
#include "listing/listing_options.hpp"
#include "listing/listing_outputs.hpp"
#include "listing/run_end_lines.hpp"
#include "records/record_output.hpp"
#include "records/replay_record.hpp"
#include "season/season_file.hpp"
#include "system/directories.hpp"
#include "system/environment.hpp"
#include "system/error_text.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "system/streams.hpp"
#include "tracks/official_tracks.hpp"
#include "tracks/track_saver.hpp"

namespace vrellix::listing {

using batch::BatchEnd;
using batch::BatchOutput;
using batch::BatchResult;
using batch::BatchSettings;
using batch::Delivery;
using batch::Job;
using batch::OrderedBatch;
using batch::PathSource;
using batch::ProgressLine;
using batch::RecordFacts;
using batch::RecordSink;
using batch::Threading;
using batch::WriteStatus;
using boards::BoardSettings;
using records::InputRules;
using records::OutputSettings;
using records::RANK_COLUMN;
using records::ReadBuffers;
using records::readInputRecords;
using records::ReadReplay;
using records::RecordTaker;
using records::RecordWriter;
using records::ReplayRecord;
using records::tableText;
using tracks::officialName;
using tracks::OfficialTrack;
using tracks::OfficialTracks;
using tracks::readOfficialTracks;
using tracks::TrackSaver;

namespace {

constexpr std::string_view PROGRAM_VERSION = VRELLIX_VERSION;
constexpr std::string_view DEFAULT_TITLE = "Replays";
constexpr std::string_view DEFAULT_BOARDS_TITLE = "Leaderboards";
constexpr int EXIT_ALL_READ = 0;
constexpr int EXIT_SOME_NOT_READ = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_OUTPUT_FAILED = 3; // a FILE, or standard output, could not be written
constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;
// Inputs a worker takes at once; per worker, runs made ahead of the output (their records wait
// in memory) and runs of paths read ahead (a path is small): enough that workers seldom wait for
// the feeder when it is held up for a moment (a directory being listed, its thread not
// scheduled), few enough that memory stays flat.
constexpr std::size_t RUN_LENGTH = 32;
constexpr std::size_t RUNS_MADE_AHEAD_PER_WORKER = 8;
constexpr std::size_t RUNS_READ_AHEAD_PER_WORKER = 16;

// At most ten redraws of the progress line a second, however often the writer looks at it.
constexpr std::chrono::milliseconds PROGRESS_REDRAWN_EVERY{100};
// A terminal that does not say how wide it is, nor COLUMNS.
constexpr std::size_t USUAL_TERMINAL_WIDTH = 80;

// How long a run lasts before it shows its progress, and how often the writer looks at the
// interrupt and the progress.
struct Timing {
    std::chrono::milliseconds progressDelay{1000};
    std::chrono::milliseconds tick{100};
};

// For tests only: VRELLIX_TEST_TIMING=DELAY,TICK in milliseconds replaces both, so that a test
// need not wait for the clock. Anything else in it is ignored.
Timing timing() {
    Timing chosen;
    const std::optional<std::string> given = environmentVariable("VRELLIX_TEST_TIMING");
    if (!given) {
        return chosen;
    }
    const std::size_t comma = given->find(',');
    unsigned delay = 0;
    unsigned tick = 0;
    const char* text = given->data();
    const char* middle = text + (comma == std::string::npos ? given->size() : comma);
    const char* end = text + given->size();
    const auto [delayEnd, delayError] = std::from_chars(text, middle, delay);
    if (comma == std::string::npos || delayError != std::errc() || delayEnd != middle) {
        return chosen;
    }
    const auto [tickEnd, tickError] = std::from_chars(middle + 1, end, tick);
    if (tickError != std::errc() || tickEnd != end || tick == 0) {
        return chosen;
    }
    return Timing{.progressDelay = std::chrono::milliseconds(delay),
                  .tick = std::chrono::milliseconds(tick)};
}

struct Settings {
    OutputPlan outputs;
    std::vector<RecordWriter> writers; // of carriedLines(outputs), once they are settled
    SortOrder sort = SortOrder::Input;
    bool tracksCompared = false;         // --track
    std::vector<OfficialTrack> official; // --track's, one per block
    // A season: each operand's round, and each round's one track, which its replays are
    // compared with instead of official.
    std::vector<std::uint32_t> operandRound;
    std::vector<OfficialTrack> roundTracks;
    InputRules inputs;
};

// The listing's lines on standard error, from any thread. Once a run has run out of memory its
// line is the last: a thread still going (one starting workers, say) writes nothing after it.
std::mutex diagnosticsLock;
bool outOfMemorySaid = false; // guarded by diagnosticsLock

void sayDiagnostic(std::string_view line) {
    const std::lock_guard lock(diagnosticsLock);
    if (!outOfMemorySaid) {
        writeDiagnostic(line);
    }
}

// The records of one input (a replay, an archive's replays, or a directory that could not be
// searched), each as a line.
class RecordMaker {
public:
    RecordMaker(const Settings& settings, TrackSaver* saver) : settings_(&settings), saver_(saver) {
        buffers_.scratch.resize(READ_CHUNK);
    }

    void operator()(const Job& job, RecordSink& sink) {
        found_ = boards::FoundAt{.walkedFrom = job.walkedFrom, .round = 0};
        if (job.operand < settings_->operandRound.size()) {
            found_.round = settings_->operandRound[job.operand];
        }
        if (job.walkError) {
            ReadReplay read;
            read.record.file = job.path;
            read.record.errorNumber = *job.walkError;
            finish(job.index, read, sink);
        } else {
            Taker taker(*this, job.index, sink);
            readInputRecords(job.path, job.standardInput, settings_->inputs, buffers_, taker);
        }
        if (saver_ != nullptr) {
            saver_->pass(job.index);
        }
    }

private:
    class Taker final : public RecordTaker {
    public:
        Taker(RecordMaker& maker, std::uint64_t index, RecordSink& sink)
            : maker_(maker), index_(index), sink_(sink) {}

        bool take(ReadReplay& read) override { return maker_.finish(index_, read, sink_); }
        void beforeWait() override { sink_.beforeWait(); }

    private:
        RecordMaker& maker_;
        std::uint64_t index_;
        RecordSink& sink_;
    };

    // One record, a file's or an archive member's alike.
    bool finish(std::uint64_t index, ReadReplay& read, RecordSink& sink) {
        ReplayRecord& record = read.record;
        const bool compared = settings_->tracksCompared;
        if (compared && !read.trackBlock.empty() && record.trackSha256) {
            if (!settings_->roundTracks.empty()) { // a season: the track of the replay's round
                const OfficialTrack& track = settings_->roundTracks[found_.round];
                if (track.trackSha256 == *record.trackSha256) {
                    record.official = track.name;
                }
            } else if (const auto name = officialName(settings_->official, *record.trackSha256)) {
                record.official = std::string(*name);
            }
            record.sameTrack = record.official.has_value();
        }
        bool saveFailed = false;
        if (saver_ != nullptr && !read.trackBlock.empty()) {
            TrackSaver::Saved saved = saver_->save(index, record, read.trackBlock);
            record.savedAs = std::move(saved.savedAs);
            saveFailed = !saved.problem.empty();
            sink.problem() += saved.problem;
        }
        appendRecord(sink.line(), record, found_, settings_->writers, settings_->outputs);
        RecordFacts facts;
        facts.good = record.ok && (!compared || record.sameTrack == true) && !saveFailed;
        if (settings_->sort == SortOrder::Time) {
            // Finished races fastest first, then unfinished ones by time, then the unread.
            facts.sortGroup = !record.ok ? 2 : record.finished == true ? 0 : 1;
            facts.sortValue = facts.sortGroup < 2 ? record.hundredths : 0;
        }
        return sink.done(facts);
    }

    const Settings* settings_;
    TrackSaver* saver_;
    ReadBuffers buffers_;
    boards::FoundAt found_; // of the job under way
};

// The outputs and standard error of a batch, with the progress line kept out of the way of
// what else is written to its terminal: the records too when they go to the same one.
class ListingOutput final : public BatchOutput {
public:
    ListingOutput(ProgressLine progress, bool recordsOnItsTerminal, ListingOutputs& outputs)
        : progress_(std::move(progress)), recordsOnItsTerminal_(recordsOnItsTerminal),
          outputs_(&outputs) {}

    WriteStatus writeRecords(std::string_view records) override {
        if (recordsOnItsTerminal_) {
            erase();
        }
        return outputs_->writeRecords(records);
    }

    // The streams' headers, before any record.
    WriteStatus writeHeaders() {
        if (recordsOnItsTerminal_) {
            erase();
        }
        return outputs_->writeHeaders();
    }

    void writeProblems(std::string_view problems) override {
        erase();
        sayDiagnostic(problems);
    }

    void showProgress(std::uint64_t done, std::optional<std::uint64_t> total) override {
        const std::string drawn = progress_.update(done, total);
        if (!drawn.empty()) {
            sayDiagnostic(drawn);
        }
    }

    bool stopRequested() override { return interruptRequested(); }

    void settleRecord(std::string_view record, std::uint64_t index) override {
        outputs_->settleRecord(record, index);
    }

    void placeRecord(std::string& out, std::string_view record, std::uint64_t place,
                     std::uint64_t index) override {
        outputs_->placeRecord(out, record, place, index);
    }

    const RecordTally& tally() const { return outputs_->tally(); }
    const std::vector<RecordTally>& roundTallies() const { return outputs_->roundTallies(); }

    void noteWorkersShort(unsigned started, unsigned asked, int errorNumber) override {
        erase();
        const std::string why = " (" + errorText(errorNumber) + "); ";
        sayDiagnostic(
            started == 0 ? "vrellix: cannot start a worker thread" + why + "reading on one thread\n"
                         : "vrellix: could start " + std::to_string(started) + " of " +
                               std::to_string(asked) + " workers" + why + "reading with those\n");
    }

    void erase() {
        const std::string blank = progress_.erase();
        if (!blank.empty()) {
            sayDiagnostic(blank);
        }
    }

    // Why the output failed, after WriteStatus::Failed.
    Failure failure() const { return outputs_->failure(); }

    // Once the batch is done: the outputs made at the end.
    FinishedOutputs finish() {
        erase();
        return outputs_->finish();
    }

private:
    ProgressLine progress_;
    bool recordsOnItsTerminal_;
    ListingOutputs* outputs_;
};

// Memory that cannot be had ends the listing wherever it is asked for, on any thread: one line,
// exit code 1, and no temporary track file left (a save under way is waited for; the thread
// that saves asks for memory only while it has none). Set for the listing's run.
std::atomic<TrackSaver*> saverToStop{nullptr};

[[noreturn]] void endOutOfMemory() {
    {
        // The line once, whichever threads come here, and nothing after it.
        const std::lock_guard lock(diagnosticsLock);
        if (!outOfMemorySaid) {
            writeDiagnostic("vrellix: out of memory\n");
            outOfMemorySaid = true;
        }
    }
    if (TrackSaver* saver = saverToStop.load()) {
        saver->stopSaving();
    }
    abandonFileBeingWritten();
    endProcess(EXIT_SOME_NOT_READ);
}

// For the listing's run: operator new ends the run instead of throwing std::bad_alloc, which
// would end it by std::terminate, with a core dump, from whichever thread ran out.
class OutOfMemoryEnd {
public:
    OutOfMemoryEnd() : previous_(std::set_new_handler(endOutOfMemory)) {}
    OutOfMemoryEnd(const OutOfMemoryEnd&) = delete;
    OutOfMemoryEnd& operator=(const OutOfMemoryEnd&) = delete;
    ~OutOfMemoryEnd() { std::set_new_handler(previous_); }

private:
    std::new_handler previous_;
};

// While it lives (and the saver with it), a run out of memory waits for a track being saved.
class SavingStoppedOnOutOfMemory {
public:
    explicit SavingStoppedOnOutOfMemory(TrackSaver* saver) { saverToStop.store(saver); }
    SavingStoppedOnOutOfMemory(const SavingStoppedOnOutOfMemory&) = delete;
    SavingStoppedOnOutOfMemory& operator=(const SavingStoppedOnOutOfMemory&) = delete;
    ~SavingStoppedOnOutOfMemory() { saverToStop.store(nullptr); }
};

// The one place where a listing ends, however the batch ended.
// "vrellix: 6 of 578 replays could not be read whole", with --strict what else failed.
std::string summaryLine(const RecordTally& tally, bool strict) {
    std::string summary = "vrellix: " + std::to_string(tally.notWhole) + " of " +
                          std::to_string(tally.records) + " replays could not be read whole";
    if (strict) {
        summary += ", " + std::to_string(tally.withWarnings) + " with warnings, " +
                   std::to_string(tally.duplicates) + " duplicates";
    }
    return summary + "\n";
}

// rounds: a season's round names, whose summaries are each a line of their own. On the boards
// the last lines account for every replay, and for the other files the walk passed by.
int endListing(BatchResult result, ListingOutput& output, TrackSaver* saver,
               const PathSource& source, bool strict, const std::vector<std::string>& rounds) {
    if (result.end != BatchEnd::Completed && saver != nullptr) {
        saver->stopSaving();
    }
    switch (result.end) {
    case BatchEnd::ReaderGone:
        endProcessByBrokenPipe();
    case BatchEnd::WriteFailed:
        output.erase();
        sayDiagnostic("vrellix: write error: " + errorText(output.failure().errorNumber) + "\n");
        endProcess(EXIT_OUTPUT_FAILED); // workers may still wait in a read: none is waited for
    case BatchEnd::Stopped:
        output.erase();
        endByInterrupt();
    case BatchEnd::Completed:
        break;
    }
    const FinishedOutputs finished = output.finish();
    if (finished.end == OutputsEnd::ReaderGone) { // once every FILE is written
        endProcessByBrokenPipe();
    }
    if (finished.end == OutputsEnd::Interrupted) {
        endByInterrupt();
    }
    sayDiagnostic(finished.problems);
    sayDiagnostic(finished.notes);
    bool allGood = result.allGood;
    if (const auto listError = source.listError()) {
        sayDiagnostic(
            "vrellix: cannot read the list of paths: " + errorText(listError->errorNumber) + "\n");
        allGood = false;
    }
    const RecordTally& tally = output.tally();
    if (strict) { // and on a leaderboard, no replay that came from several drivers, and a
                  // driver for every path that --driver's pattern could be matched against
        allGood = allGood && tally.withWarnings == 0 && tally.duplicates == 0 &&
                  finished.sharedReplays == 0 && finished.driverGaveUp == 0;
    }
    if (!finished.accounted.empty()) {
        // On the boards every replay is accounted for: each round's line as its leaderboard
        // would say it, with the round's name before it.
        const std::vector<RecordTally>& tallies = output.roundTallies();
        for (std::size_t round = 0; round < finished.accounted.size(); ++round) {
            const bool season = !rounds.empty();
            const RecordTally& its = season && round < tallies.size() ? tallies[round] : tally;
            const std::size_t shared =
                round < finished.sharedByRound.size() ? finished.sharedByRound[round] : 0;
            const bool good =
                season
                    ? its.notWhole == 0 && its.offTrack == 0 &&
                          (!strict || (its.withWarnings == 0 && its.duplicates == 0 && shared == 0))
                    : allGood;
            const boards::ReplaysAccounted& accounted = finished.accounted[round];
            if (!accounted.allOnBoards() || (strict && !good)) {
                const std::string strictCounts =
                    strict ? std::to_string(its.withWarnings) + " with warnings, " +
                                 std::to_string(its.duplicates) + " duplicates"
                           : std::string();
                sayDiagnostic("vrellix: " +
                              (season && round < rounds.size() ? tableText(rounds[round]) + ": "
                                                               : std::string()) +
                              boards::accountedText(accounted, strictCounts) + "\n");
            }
        }
        sayDiagnostic(otherFilesLine(source.otherFilesPassedBy()));
    } else if (tally.notWhole > 0 || (strict && !allGood)) {
        sayDiagnostic(summaryLine(tally, strict));
    }
    if (finished.end == OutputsEnd::Failed) {
        return EXIT_OUTPUT_FAILED;
    }
    return allGood ? EXIT_ALL_READ : EXIT_SOME_NOT_READ;
}

// The problem names words of the command line, which may come from a file's name (a "*" of the
// shell): shown as the table shows texts, so that none of them can steer the terminal.
int usageError(std::string_view problem) {
    sayDiagnostic("vrellix: " + tableText(problem) + "\nTry 'vrellix --help'.\n");
    return EXIT_USAGE;
}

int writeInformation(std::string_view text) {
    const OutputResult written = writeOutput(text);
    if (written.status == OutputStatus::ReaderGone) {
        endProcessByBrokenPipe();
    }
    if (written.status == OutputStatus::Failed) {
        sayDiagnostic("vrellix: write error: " + errorText(written.error.errorNumber) + "\n");
        return EXIT_OUTPUT_FAILED;
    }
    return EXIT_ALL_READ; // no interrupt is noted yet, so none cuts this short
}

// The most columns a table's line may take: standard output's terminal's width, else COLUMNS,
// else 80; no bound when standard output is no terminal, or the table goes into a file.
std::size_t tableWidth(bool intoFile) {
    if (intoFile || !outputIsTerminal()) {
        return 0;
    }
    if (const std::optional<std::size_t> columns = outputTerminalColumns()) {
        return *columns;
    }
    if (const std::optional<std::string> given = environmentVariable("COLUMNS")) {
        std::size_t columns = 0;
        const char* end = given->data() + given->size();
        const auto [stop, error] = std::from_chars(given->data(), end, columns);
        if (error == std::errc() && stop == end && columns > 0) {
            return columns;
        }
    }
    return USUAL_TERMINAL_WIDTH;
}

// auto: never into a file of --output's, which is no terminal.
bool coloursWanted(ColourChoice choice, bool intoFile) {
    if (choice != ColourChoice::Auto) {
        return choice == ColourChoice::Always;
    }
    const std::optional<std::string> noColour = environmentVariable("NO_COLOR");
    return !intoFile && outputIsTerminal() && (!noColour || noColour->empty()) &&
           environmentVariable("TERM") != "dumb";
}

// A small file of settings (a season, --driver-names) read whole, or why it could not be.
constexpr std::size_t MOST_SETTINGS_BYTES = std::size_t{4} << 20;

struct TextRead {
    std::string text;
    std::string problem;
};

TextRead readSettingsFile(const std::string& path) {
    TextRead read;
    const OpenResult opened = openInputFile(path);
    if (opened.error) {
        read.problem = "cannot read '" + path + "': " + errorText(opened.error->errorNumber);
        return read;
    }
    std::vector<std::uint8_t> chunk(READ_CHUNK);
    while (true) {
        const ReadResult got = readInput(opened.file, chunk);
        if (got.error) {
            read.problem = "cannot read '" + path + "': " + errorText(got.error->errorNumber);
            break;
        }
        if (got.size == 0) {
            break;
        }
        read.text.append(reinterpret_cast<const char*>(chunk.data()), got.size);
        if (read.text.size() > MOST_SETTINGS_BYTES) {
            read.problem = "'" + path + "' is larger than a file of settings can be (4 MiB)";
            break;
        }
    }
    closeInput(opened.file);
    return read;
}

// A season read, checked and made ready before any replay is read: its rounds' paths as the
// operands, each operand's round, each round's one track and the rule for drivers.
struct SeasonSetup {
    season::Season season;
    std::vector<std::string> operands;
    std::vector<std::uint32_t> operandRound;
    std::vector<OfficialTrack> roundTracks;
    boards::DriverRule driver;
    std::string problem;
};

SeasonSetup readSeasonSetup(const std::string& file) {
    SeasonSetup setup;
    TextRead text = readSettingsFile(file);
    if (!text.problem.empty()) {
        setup.problem = std::move(text.problem);
        return setup;
    }
    season::SeasonRead read = season::readSeason(file, text.text);
    if (!read.problem.empty()) {
        setup.problem = std::move(read.problem);
        return setup;
    }
    setup.season = std::move(read.season);
    const season::Season& season = setup.season;
    boards::DriverRule::Made made = boards::DriverRule::fromOption(season.driver, "'driver'");
    if (!made.problem.empty()) {
        setup.problem = season::placeOf(season, season.driverAt) + made.problem;
        return setup;
    }
    setup.driver = std::move(made.rule);
    setup.driver.setAliases(season.drivers);
    if (std::string missing = season::checkSeasonPaths(season); !missing.empty()) {
        setup.problem = std::move(missing);
        return setup;
    }
    for (std::size_t round = 0; round < season.rounds.size(); ++round) {
        const season::SeasonRound& given = season.rounds[round];
        OfficialTracks tracks = readOfficialTracks({given.track.path});
        const std::string at =
            season::placeOf(season, given.track.at) + "the track of round '" + given.name + "': ";
        if (!tracks.problem.empty()) {
            setup.problem = at + tracks.problem;
            return setup;
        }
        if (tracks.tracks.size() != 1) {
            setup.problem = at + "'" + given.track.path + "' gives " +
                            std::to_string(tracks.tracks.size()) +
                            " track blocks, where a round has one";
            return setup;
        }
        setup.roundTracks.push_back(std::move(tracks.tracks.front()));
        for (const season::SeasonPath& replays : given.replays) {
            setup.operands.push_back(replays.path);
            setup.operandRound.push_back(static_cast<std::uint32_t>(round));
        }
    }
    return setup;
}

} // namespace

int runListing(CommandLine words) {
    {
        // A run starts with its lines to say, whatever an earlier one in this process said.
        const std::lock_guard lock(diagnosticsLock);
        outOfMemorySaid = false;
    }
    if (const auto unprotected = openClosedStandardDescriptors()) {
        sayDiagnostic("vrellix: cannot open the null device for a closed standard descriptor: " +
                      errorText(unprotected->errorNumber) + "\n");
        return EXIT_SOME_NOT_READ;
    }
    const OutOfMemoryEnd outOfMemory;
    ListingParse parse = readListingRequest(words);
    if (!parse.problem.empty()) {
        return usageError(parse.problem);
    }
    ListingRequest& request = parse.request;
    if (request.help) {
        return writeInformation(usageText());
    }
    if (request.version) {
        return writeInformation("vrellix " + std::string(PROGRAM_VERSION) + "\n");
    }
    installInterruptHandler();

    std::optional<SeasonSetup> season;
    if (request.season) {
        season = readSeasonSetup(*request.season);
        if (!season->problem.empty()) {
            return usageError(season->problem);
        }
        request.operands = std::move(season->operands);
    }
    std::optional<BoardSettings> boards;
    if (season) {
        std::vector<std::string> rounds;
        for (const season::SeasonRound& round : season->season.rounds) {
            rounds.push_back(round.name);
        }
        std::vector<std::vector<boards::Exclusion>> exclusions;
        for (season::SeasonRound& round : season->season.rounds) {
            exclusions.push_back(std::move(round.exclusions));
        }
        boards.emplace(BoardSettings{.driver = std::move(season->driver),
                                     .per = BoardSplit::None,
                                     .trackGiven = true,
                                     .allTracks = false,
                                     .rounds = std::move(rounds),
                                     .exclusions = std::move(exclusions),
                                     .farAheadTenths = request.farAheadTenths,
                                     .leftOff = request.leftOff,
                                     .top = request.top});
    } else if (request.leaderboard) {
        // The boards have their own order: the records come in input order, unranked.
        request.sort = SortOrder::Input;
        boards.emplace(BoardSettings{.driver = {},
                                     .per = request.per,
                                     .trackGiven = !request.trackFiles.empty(),
                                     .allTracks = request.allTracks,
                                     .rounds = {},
                                     .exclusions = {},
                                     .farAheadTenths = request.farAheadTenths,
                                     .leftOff = request.leftOff,
                                     .top = request.top});
        if (request.driver) {
            boards::DriverRule::Made made = boards::DriverRule::fromOption(*request.driver);
            if (!made.problem.empty()) {
                return usageError(made.problem);
            }
            boards->driver = std::move(made.rule);
        }
        if (request.driverNames) {
            TextRead text = readSettingsFile(*request.driverNames);
            if (!text.problem.empty()) {
                return usageError(text.problem);
            }
            boards::AliasesRead aliases =
                boards::readDriverAliases(text.text, *request.driverNames);
            if (!aliases.problem.empty()) {
                return usageError(aliases.problem);
            }
            boards->driver.setAliases(std::move(aliases.aliases));
        }
        if (request.excludeFrom) {
            TextRead text = readSettingsFile(*request.excludeFrom);
            if (!text.problem.empty()) {
                return usageError(text.problem);
            }
            boards::ExclusionsRead read = boards::readExclusions(text.text, *request.excludeFrom);
            if (!read.problem.empty()) {
                return usageError(read.problem);
            }
            boards->exclusions.push_back(std::move(read.exclusions));
        }
    }
    Settings settings;
    settings.sort = request.sort;
    const OutputSettings fields{.format = OutputFormat::Csv,
                                .trackCompared = !request.trackFiles.empty() || season,
                                .tracksSaved = request.saveTracksDir.has_value()};
    settings.outputs = OutputPlan{
        .outputs = {},
        .fields = fields,
        .replaceFiles = request.replaceFiles,
        .title = request.title.value_or(season                ? season->season.title
                                        : request.leaderboard ? std::string(DEFAULT_BOARDS_TITLE)
                                                              : std::string(DEFAULT_TITLE)),
        .generator = "vrellix " + std::string(PROGRAM_VERSION),
        .sorted = request.sort != SortOrder::Input,
        .boards = std::move(boards),
        .season = std::nullopt,
        .seasonBoards = season && request.leaderboard,
        .referenceTracks = {}};
    // Each output as it would be alone: a table on standard output fits its terminal and has
    // colours there, a table in a FILE has neither (unless --color=always).
    for (const RequestedOutput& asked : request.outputs) {
        const bool table = asked.format == OutputFormat::Table; // a terminal's, not a post's
        const bool intoFile = asked.file.has_value();
        OutputSettings its = fields;
        its.format = asked.format;
        its.colours = table && coloursWanted(request.colour, intoFile);
        its.ranked = records::isTable(asked.format) && request.sort == SortOrder::Time &&
                     (request.columns.empty() || request.columns.front() == RANK_COLUMN);
        its.tableColumns = request.columns;
        its.tableWidth = table ? tableWidth(intoFile) : 0;
        settings.outputs.outputs.push_back(
            PlannedOutput{.settings = std::move(its), .file = asked.file});
    }
    const std::vector<std::string> roundNames =
        season ? settings.outputs.boards->rounds : std::vector<std::string>();
    if (season) {
        settings.outputs.season = season::SeasonOutline{.title = season->season.title,
                                                        .rounds = settings.outputs.boards->rounds,
                                                        .rules = season->season.rules,
                                                        .top = request.top};
        settings.tracksCompared = true;
        settings.operandRound = std::move(season->operandRound);
        settings.roundTracks = std::move(season->roundTracks);
        for (const OfficialTrack& track : settings.roundTracks) { // short ids told from them
            settings.outputs.referenceTracks.push_back(track.trackSha256);
        }
    }
    if (const std::string problem = planProblem(settings.outputs); !problem.empty()) {
        return usageError(problem);
    }
    for (const OutputSettings& line : carriedLines(settings.outputs)) {
        settings.writers.emplace_back(line);
    }
    if (!request.trackFiles.empty()) {
        OfficialTracks official = readOfficialTracks(request.trackFiles);
        if (!official.problem.empty()) {
            return usageError(official.problem);
        }
        settings.tracksCompared = true;
        settings.official = std::move(official.tracks);
        for (const OfficialTrack& track : settings.official) {
            settings.outputs.referenceTracks.push_back(track.trackSha256);
        }
    }
    std::optional<InputFile> list;
    if (request.filesFrom) {
        if (*request.filesFrom == "-") {
            list = standardInput();
        } else {
            const OpenResult opened = openInputFile(*request.filesFrom);
            if (opened.error) {
                return usageError("cannot read '" + *request.filesFrom +
                                  "': " + errorText(opened.error->errorNumber));
            }
            list = opened.file;
        }
    }
    std::optional<TrackSaver> saver;
    if (request.saveTracksDir) {
        if (const auto error = makeDirectories(*request.saveTracksDir)) {
            if (list) {
                closeInput(*list); // --files-from's file, opened above
            }
            return usageError("cannot create the directory '" + *request.saveTracksDir +
                              "': " + errorText(error->errorNumber));
        }
        saver.emplace(*request.saveTracksDir,
                      records::ShortTrackIds(settings.outputs.referenceTracks));
    }
    const unsigned jobs = request.jobs != 0
                              ? request.jobs
                              : std::clamp(std::thread::hardware_concurrency(), 1U, MAX_JOBS);
    const Timing chosenTiming = timing();
    const BatchSettings batchSettings{
        .threading = jobs == 1 ? Threading::OneThread : Threading::Workers,
        .workers = jobs,
        .delivery = request.sort == SortOrder::Input ? Delivery::InputOrder : Delivery::Sorted,
        .runLength = RUN_LENGTH,
        .windowRuns = RUNS_MADE_AHEAD_PER_WORKER * (jobs + 1),
        .readAheadRuns = RUNS_READ_AHEAD_PER_WORKER * (jobs + 1),
        .tick = chosenTiming.tick};
    // With one job everything happens on this thread, the walk too.
    settings.inputs = InputRules{.hidden = request.hidden};
    PathSource source(std::move(request.operands), list, request.nullSeparated ? '\0' : '\n',
                      batchSettings.threading == Threading::Workers, request.hidden);
    TrackSaver* saving = saver ? &*saver : nullptr;
    const SavingStoppedOnOutOfMemory savingStopped(saving);
    ListingOutputs outputs(settings.outputs);
    ListingOutput output(
        ProgressLine(diagnosticsAreTerminal(), chosenTiming.progressDelay, PROGRESS_REDRAWN_EVERY),
        settings.outputs.standardOutput() != nullptr && outputSharesDiagnosticsTerminal(), outputs);
    OrderedBatch batch(
        batchSettings, source, [&settings, saving] { return RecordMaker(settings, saving); },
        output);
    // The boards' and the standings' lines, their CSV header too, are written once every record
    // is in.
    if (const WriteStatus written = output.writeHeaders(); written != WriteStatus::Written) {
        const BatchEnd end = written == WriteStatus::ReaderGone ? BatchEnd::ReaderGone
                             : written == WriteStatus::Stopped  ? BatchEnd::Stopped
                                                                : BatchEnd::WriteFailed;
        return endListing(BatchResult{.end = end, .allGood = false}, output, saving, source,
                          request.strict, roundNames);
    }
    return endListing(batch.run(), output, saving, source, request.strict, roundNames);
}

} // namespace vrellix::listing
