// The runner's --store, --resume and --reuse, with an uninterrupted run as the oracle.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "store/EvaluationStore.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;

// An evaluation program that appends a line to its counter file per call. The call that
// finds the counter at `stall` or beyond and is the first to create the marker file writes
// its process id there and hangs, so that the run is caught in the middle of a batch.
constexpr const char* kEvaluator = R"py(import json, os, sys, time
counter, stall, marker = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(counter, "a") as calls:
    calls.write("call\n")
with open(counter) as calls:
    count = sum(1 for _ in calls)
design = json.load(sys.stdin)
if 0 < stall <= count:
    try:
        mark = os.open(marker, os.O_WRONLY | os.O_CREAT | os.O_EXCL)
        os.write(mark, str(os.getpid()).encode())
        os.close(mark)
        time.sleep(120)
    except FileExistsError:
        pass
x, y, k = design["x"], design["y"], design["k"]
print(json.dumps({"cost": (x - 0.7) ** 2 + (y + 0.3) ** 2 + 0.1 * (k - 2) ** 2, "sum": x + y}))
)py";

// Has to equal the populationSize passed in kRun, because the tests work out batch limits from it.
// With 8 designs a batch, calls 1 to 8 and 9 to 16 fill two batches, and the stall at call 19
// falls on the third design of the next.
constexpr int kPopulation = 8;
constexpr int kStallAtCall = 2 * kPopulation + 3;  // inside the third batch
// The whole, the killed and the resumed run share these arguments. The fixed seed makes them
// propose the same designs, without which their histories could not be compared.
const std::string kRun = "-q -m de --seed 5 -p populationSize=8 -p maximumNumberOfIterations=6";

class RunStore : public varno::cli::testing::StoreRuns {
   protected:
    // A problem evaluated by the counting program, counting into `counter`.
    std::string countingProblem(const std::string& name, const std::string& counter, int stall) {
        // A stall of 0 turns the hanging off. The counter differs from problem to problem, but the
        // marker is the same "stalled" file throughout a test's folder, so at most one call per
        // test can hang.
        const std::string program = write("evaluate.py", kEvaluator);
        const json problem = {
            {"variables",
             {{{"name", "x"}, {"kind", "real"}, {"low", -2}, {"high", 2}},
              {{"name", "y"}, {"kind", "real"}, {"low", -2}, {"high", 2}},
              {{"name", "k"}, {"kind", "integer"}, {"low", 0}, {"high", 6}}}},
            {"objective", "cost"},
            {"constraints", {{{"name", "sum"}, {"upper", 1}}}},
            {"command",
             {"python3", program, path(counter), std::to_string(stall), path("stalled")}}};
        return write(name, problem.dump(2));
    }
    // The program writes one line per call, so newlines count calls, including calls that never
    // finished. A test below relies on a counter file that does not exist giving 0.
    long calls(const std::string& counter) const {
        const std::string text = read(path(counter));
        return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    }
    long long storedDesigns(const std::string& store, long long run) const {
        std::string error;
        auto database = varno::store::EvaluationStore::open(path(store), error);
        std::vector<varno::store::StoredRun> runs;
        if (database == nullptr || !database->listRuns(run, runs) || runs.empty()) {
            // ASSERT macros return without a value and cannot be used in a function with a result.
            // The failure is recorded here instead, and -1 cannot be mistaken for a real count.
            ADD_FAILURE() << "cannot read run " << run << " of " << store << ": " << error;
            return -1;
        }
        return runs[0].designs;
    }
    // How many designs came from the store is the one field expected to differ between a resumed
    // or reusing run and its oracle.
    static json withoutStoreCount(json result) {
        result.erase("designsFromStore");
        return result;
    }
};

// Records an uninterrupted run, kills a second one inside its third batch, resumes it from the
// store and requires the same result and history. The two compared runs use two jobs and the
// killed one a single job, so the number of jobs must not influence what is stored or proposed.
TEST_F(RunStore, ARunKilledInTheMiddleOfABatchResumesToTheUninterruptedRun) {
    const Outcome uninterrupted =
        varno(quote(countingProblem("whole.json", "whole_calls.txt", 0)) + " " + kRun +
              " -j 2 --store whole.db --history whole.csv -o result.json");
    ASSERT_EQ(uninterrupted.exitStatus, 0) << uninterrupted.standardError;
    const long wholeCalls = calls("whole_calls.txt");

    // The run to kill, as a child process of its own. It evaluates one design at a time, so that
    // the hanging call is the only one in flight when it is killed.
    const std::string problem = countingProblem("study.json", "calls.txt", kStallAtCall);
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        if (chdir(folder.c_str()) != 0) _exit(127);
        // The shell's exec replaces it with varno, so the id from fork is the runner's own and the
        // kill below does not hit just a shell.
        execl("/bin/sh", "sh", "-c",
              ("exec " + std::string(VARNO_CLI) + " " + quote(problem) + " " + kRun +
               " --store study.db --history killed.csv")
                  .c_str(),
              static_cast<char*>(nullptr));
        // _exit ends the child at once if exec fails; returning would run the rest of the tests a
        // second time in the copy.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool stalled = false;
    while (!stalled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The marker is created before the process id is written into it, so its existence is not
        // enough; only text in it shows that there is an id to read.
        stalled = !read(path("stalled")).empty();
        int status = 0;
        if (!stalled && waitpid(runner, &status, WNOHANG) == runner) break;
    }
    // SIGKILL cannot be caught, so the runner gets no chance to save anything on its way out.
    // Waiting for it then makes sure it is gone before the store is opened.
    kill(runner, SIGKILL);
    waitpid(runner, nullptr, 0);
    ASSERT_TRUE(stalled) << "the evaluation never reached call " << kStallAtCall;
    const pid_t hanging = static_cast<pid_t>(std::stol(read(path("stalled"))));
    // The killed runner could not end its evaluation program, which would otherwise sleep on for
    // up to two minutes.
    kill(hanging, SIGKILL);

    // Only whole batches were committed: the two before the one in flight.
    const long long stored = storedDesigns("study.db", 1);
    EXPECT_EQ(stored, 2 * kPopulation);
    const long callsBeforeResume = calls("calls.txt");

    // The problem file still asks for a stall, but the marker exists by now, so the exclusive
    // create fails and the program carries on without hanging.
    const Outcome resumed =
        varno(quote(problem) + " " + kRun +
              " -j 2 --store study.db --resume --history resumed.csv -o result.json");
    ASSERT_EQ(resumed.exitStatus, 0) << resumed.standardError;
    EXPECT_EQ(withoutStoreCount(resumed.result), withoutStoreCount(uninterrupted.result));
    EXPECT_EQ(resumed.result["designsFromStore"], stored);
    EXPECT_EQ(read(path("resumed.csv")), read(path("whole.csv")));
    // The 16 stored designs must not be evaluated again. Calls 17 to 19 belong to the uncommitted
    // batch and are repeated, which is why the count starts from the calls made before the resume.
    EXPECT_EQ(calls("calls.txt") - callsBeforeResume, wholeCalls - stored);
    EXPECT_EQ(storedDesigns("study.db", 1), uninterrupted.result["designsEvaluated"].get<long>());

    const Outcome listed = varno("history study.db --run 1 --csv stored.csv");
    ASSERT_EQ(listed.exitStatus, 0) << listed.standardError;
    EXPECT_EQ(read(path("stored.csv")), read(path("whole.csv")));
}

// The variable fields of each row of a history without string variables: what identifies a
// design.
std::vector<std::string> designsOf(const std::string& history, std::size_t variables) {
    std::vector<std::string> designs;
    std::istringstream lines(history);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field, design;
        std::getline(fields, field, ',');  // the evaluation's number
        // The comma after each field keeps the values apart, so that 1 and 23 do not give the same
        // text as 12 and 3. With one variable, the row "1,0.5,2,0" becomes "0.5,".
        for (std::size_t i = 0; i < variables && std::getline(fields, field, ','); ++i)
            design += field + ",";
        designs.push_back(design);
    }
    return designs;
}

constexpr std::size_t kVesselVariables = 4;

TEST_F(RunStore, ReuseAnswersTheDesignsAnotherMethodEvaluated) {
    const std::string problem = quote(example("pressure_vessel.json"));
    const std::string evolution = " -q -m de --seed 3 -p maximumNumberOfIterations=10";
    const std::string strategy = " -q -m sevol --seed 3 -p maximumNumberOfIterations=10";
    const Outcome plain = varno(problem + strategy + " --history plain.csv -o result.json");
    ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
    ASSERT_EQ(
        varno(problem + evolution + " --store study.db --history de.csv -o result.json").exitStatus,
        0);

    // The oracle: a design comes from the store when the evolution or the strategy itself
    // evaluated it earlier.
    std::set<std::string> seen;
    for (const std::string& design : designsOf(read(path("de.csv")), kVesselVariables))
        seen.insert(design);
    long expected = 0;
    // A failed insert means the design was seen before, and a successful one adds it for later
    // rows. If the evolution evaluated A and the strategy asks for A, B, B, the count is 2: A and
    // the second B.
    for (const std::string& design : designsOf(read(path("plain.csv")), kVesselVariables))
        if (!seen.insert(design).second) ++expected;
    // With no shared design the comparison below would hold even if reuse did nothing.
    ASSERT_GT(expected, 0) << "the two runs share no design";

    const Outcome reused =
        varno(problem + strategy + " --store study.db --reuse --history reused.csv -o result.json");
    ASSERT_EQ(reused.exitStatus, 0) << reused.standardError;
    EXPECT_EQ(reused.result["designsFromStore"], expected);
    // The plain result is compared as it stands: a run without a store must not report the count
    // at all.
    EXPECT_EQ(withoutStoreCount(reused.result), plain.result);
    EXPECT_EQ(read(path("reused.csv")), read(path("plain.csv")));

    // Without --reuse a new run evaluates everything itself.
    const Outcome again = varno(problem + strategy + " --store study.db -o result.json");
    // By now the store holds these very designs from the reusing run, so 0 shows that they are
    // left alone unless asked for.
    EXPECT_EQ(again.result["designsFromStore"], 0);
}

TEST_F(RunStore, StoresThatCannotBeTrustedOrWrittenAreRefusedBeforeTheRun) {
    const std::string problem = quote(countingProblem("study.json", "calls.txt", 0));
    write("notes.db", "design notes, not a database\n");
    {
        // A valid SQLite file with a foreign table, so the refusal has to come from looking at the
        // contents, not from a failure to open it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path("parts.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE parts (name TEXT)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Leaves a finished siman run as run 1 of done.db for the case that tries to resume it with
    // de. Its calls are then removed from the counter, so that the cases start from zero.
    const Outcome done = varno(
        problem + " -q -m siman --seed 2 -p maximumOfEvaluations=3 --store done.db -o result.json");
    ASSERT_EQ(done.exitStatus, 0) << done.standardError;
    std::remove(path("calls.txt").c_str());

    const struct {
        const char* name;
        std::string arguments;
        const char* message;
    } cases[] = {
        {"not a database", "--store notes.db", "notes.db: not an evaluation store"},
        {"another application's database", "--store parts.db", "of another application"},
        // Files and folders that nobody, not even the superuser, may write.
        {"read-only file", "--store /proc/version", "/proc/version: cannot be written"},
        {"read-only folder", "--store /sys/study.db",
         "/sys/study.db: cannot be opened for writing"},
        {"resume without a store", "--resume", "--resume needs a store"},
        {"nothing to resume", "--store empty.db --resume", "holds no run to resume"},
        {"resume of another method", "--store done.db --resume",
         "cannot resume run 1: it ran the method siman, not de"},
    };
    for (const auto& c : cases) {
        const Outcome refused = varno(problem + " -q -m de --seed 1 " + c.arguments);
        EXPECT_EQ(refused.exitStatus, 2) << c.name;
        EXPECT_NE(refused.standardError.find(c.message), std::string::npos)
            << c.name << ": " << refused.standardError;
        // The cases share one counter that is not reset between them, so a run that starts by
        // mistake also fails the cases after it; the first failure is the one to look at.
        EXPECT_EQ(calls("calls.txt"), 0) << c.name << ": the run started";
    }
}

}  // namespace
