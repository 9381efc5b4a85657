/*
 * Keeps optimization runs in an SQLite file: the problem, the run's settings, and each evaluated
 * design with its values and responses. open checks or creates the file and compiles the
 * statements; beginRun or resumeRun then sets the run, problem and variable kinds that the later
 * calls share. Evaluations are added between beginBatch and commitBatch, or undone by
 * rollbackBatch, while the lookups find a stored design whose responses answer copies into a
 * batch. Internally failures are exceptions; attempt turns them into a false result and a text in
 * error.
 */
#include "store/EvaluationStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>

#include "framework/OptMethodBatch.h"
#include "store/sha256.h"
#include "store/sqlite_statement.h"
#include "store/store_schema.h"

namespace varno::store {

namespace {

// How long a writer waits for another process's transaction on the same store to end before
// it gives up: far longer than any batch's transaction takes.
constexpr int kBusyTimeoutMilliseconds = 60000;

// The clock text of every time the store writes: UTC, milliseconds, ISO 8601.
#define VARNO_STORE_NOW "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"

// These names go into the kind column and come back through kindFromName, where a name other than
// integer or string counts as Real. Changing one here would therefore change how existing stores
// are read.
const char* kindName(StoreVariableKind kind) {
    switch (kind) {
        case StoreVariableKind::Integer:
            return "integer";
        case StoreVariableKind::Real:
            return "real";
        case StoreVariableKind::String:
            return "string";
    }
    return "real";
}

StoreVariableKind kindFromName(const std::string& name) {
    if (name == "integer") return StoreVariableKind::Integer;
    if (name == "string") return StoreVariableKind::String;
    return StoreVariableKind::Real;
}

// A stored design must have as many values and responses as its problem; one that has not is
// refused rather than read with stale or missing entries.
void checkCount(const std::string& what,
                const char* items,
                std::size_t found,
                std::size_t expected) {
    if (found != expected)
        throw StoreError(what + " holds " + std::to_string(found) + " " + items + " instead of " +
                         std::to_string(expected));
}

std::string seedText(const std::optional<long long>& seed) {
    return seed ? std::to_string(*seed) : std::string("none");
}

}  // namespace

// Every statement the store runs, each compiled once when the store opens.
struct EvaluationStore::Statements {
    // Compiling a statement needs the tables it names, so this can be constructed only after the
    // schema exists and has been checked.
    explicit Statements(sqlite3* db)
        : begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          rollback(db, "ROLLBACK"),
          findProblem(db, "SELECT id FROM problems WHERE fingerprint = ?1"),
          insertProblem(db, "INSERT INTO problems (fingerprint, description) VALUES (?1, ?2)"),
          insertVariable(
              db,
              "INSERT INTO variables (problem_id, position, name, kind) VALUES (?1, ?2, ?3, ?4)"),
          insertResponseName(
              db, "INSERT INTO responses (problem_id, position, name) VALUES (?1, ?2, ?3)"),
          readVariables(db,
                        "SELECT name, kind FROM variables WHERE problem_id = ?1 ORDER BY position"),
          readResponseNames(db,
                            "SELECT name FROM responses WHERE problem_id = ?1 ORDER BY position"),
          readDescription(db, "SELECT description FROM problems WHERE id = ?1"),
          insertRun(db,
                    "INSERT INTO runs (problem_id, method, parameters, seed, started_at) "
                    "VALUES (?1, ?2, ?3, ?4, " VARNO_STORE_NOW ")"),
          latestRun(db, "SELECT coalesce(max(id), 0) FROM runs"),
          runProblem(db, "SELECT problem_id FROM runs WHERE id = ?1"),
          listRuns(db,
                   "SELECT r.id, p.fingerprint, r.method, r.parameters, r.seed, r.started_at, "
                   "r.ended_at, r.status, r.message, r.result, r.resumed, "
                   "(SELECT count(*) FROM evaluations e WHERE e.run_id = r.id), "
                   "(SELECT count(*) FROM evaluations e WHERE e.run_id = r.id "
                   "AND e.origin IS NOT NULL) "
                   "FROM runs r JOIN problems p ON p.id = r.problem_id "
                   "WHERE ?1 = 0 OR r.id = ?1 ORDER BY r.id"),
          markResumed(db,
                      "UPDATE runs SET resumed = resumed + 1, ended_at = NULL, status = NULL, "
                      "message = NULL, result = NULL WHERE id = ?1"),
          finishRun(db,
                    "UPDATE runs SET ended_at = " VARNO_STORE_NOW
                    ", status = ?2, message = ?3, result = ?4 WHERE id = ?1"),
          countDesigns(db,
                       "SELECT count(*), coalesce(max(sequence), 0) FROM evaluations "
                       "WHERE run_id = ?1"),
          findBySequence(db,
                         "SELECT id, design_key FROM evaluations "
                         "WHERE run_id = ?1 AND sequence = ?2"),
          findByKey(db,
                    "SELECT e.id FROM evaluations e JOIN runs r ON r.id = e.run_id "
                    "WHERE e.design_key = ?1 AND r.problem_id = ?2 AND (?3 OR e.run_id = ?4) "
                    "ORDER BY e.id LIMIT 1"),
          readAnswer(db, "SELECT wall_time FROM evaluations WHERE id = ?1"),
          readResponses(db,
                        "SELECT value, status FROM evaluation_responses "
                        "WHERE evaluation_id = ?1 ORDER BY position"),
          insertEvaluation(db,
                           "INSERT INTO evaluations (run_id, sequence, design_key, wall_time, "
                           "origin) VALUES (?1, ?2, ?3, ?4, ?5)"),
          insertValue(db,
                      "INSERT INTO evaluation_values (evaluation_id, position, value) "
                      "VALUES (?1, ?2, ?3)"),
          insertResponse(db,
                         "INSERT INTO evaluation_responses (evaluation_id, position, value, "
                         "status) VALUES (?1, ?2, ?3, ?4)"),
          readEvaluations(db,
                          "SELECT id, sequence, wall_time, origin IS NOT NULL FROM evaluations "
                          "WHERE run_id = ?1 ORDER BY sequence"),
          readValues(db,
                     "SELECT value FROM evaluation_values WHERE evaluation_id = ?1 "
                     "ORDER BY position") {}

    // begin takes the write lock at once, so waiting for another process happens there and not at
    // the first insert of a batch.
    SqliteStatement begin, commit, rollback;
    SqliteStatement findProblem, insertProblem, insertVariable, insertResponseName;
    SqliteStatement readVariables, readResponseNames, readDescription;
    // listRuns takes 0 as its parameter for all runs, otherwise one run's id. Its last two columns
    // count the run's evaluations and those among them with an origin, that is, the copied ones.
    SqliteStatement insertRun, latestRun, runProblem, listRuns, markResumed, finishRun;
    // findByKey stays within one problem; its third parameter opens the search to that problem's
    // other runs. Of several matches the one with the lowest id is taken, so the choice is
    // repeatable.
    SqliteStatement countDesigns, findBySequence, findByKey, readAnswer, readResponses;
    SqliteStatement insertEvaluation, insertValue, insertResponse, readEvaluations, readValues;
};

#undef VARNO_STORE_NOW

// Runs the work and turns a standard exception into false, leaving its text in error with the
// store's path in front. A true result means only that nothing was thrown: work that returns early
// also counts as success, which the lookups use for a missing design. The text of an earlier
// failure is not cleared on success.
template <typename Work>
bool EvaluationStore::attempt(Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception& failure) {
        error = path + ": " + failure.what();
        return false;
    }
}

std::unique_ptr<EvaluationStore> EvaluationStore::open(const std::string& path,
                                                       std::string& error) {
    struct stat status;
    // A path that does not exist makes stat fail and passes this test, so that SQLite can create
    // the file. Directories and devices are turned away before SQLite touches them.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = path + ": not a regular file";
        return nullptr;
    }
    sqlite3* db = nullptr;
    // NOMUTEX leaves out the connection's own locking, so two threads must not use one store at
    // the same time. EXRESCODE makes SQLite return its extended result codes.
    const int code = sqlite3_open_v2(
        path.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (code != SQLITE_OK) {
        // SQLite can hand out a connection even when opening fails. It then supplies the message
        // and the system's error number; without one, only the result code can be put into words.
        const int reason = db != nullptr ? sqlite3_system_errno(db) : 0;
        error = path + ": cannot be opened for writing (" +
                (db != nullptr ? std::string(sqlite3_errmsg(db)) : sqlite3_errstr(code)) +
                (reason != 0 ? std::string(", ") + std::strerror(reason) : std::string()) + ")";
        // A failed connection still has to be released; closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // From here the store owns the connection, so the early return below closes it through the
    // destructor.
    std::unique_ptr<EvaluationStore> store(new EvaluationStore(db, path));
    if (!store->attempt([&] { store->validateOrCreate(); })) {
        // The message is copied out because the store that holds it is destroyed on return.
        error = store->error;
        return nullptr;
    }
    return store;
}

EvaluationStore::EvaluationStore(sqlite3* db, const std::string& path) : db(db), path(path) {}

EvaluationStore::~EvaluationStore() {
    statements.reset();  // every statement is finalized before the connection closes
    sqlite3_close(db);
}

// Brings a new or existing file to the point where statements can be compiled. An empty database
// gets the schema, after which the function calls itself once more and puts the result through the
// same checks as an existing store. The checks go from the header to the content, so a foreign
// file is refused before its journal mode is changed. Failures are thrown, for attempt in open to
// catch.
void EvaluationStore::validateOrCreate() {
    // SQLite falls back to read-only access when the system denies writing, so a successful open
    // does not prove that the file can be written.
    if (sqlite3_db_readonly(db, "main") == 1) throw StoreError("the file is read-only");
    // Set before the first query, so that the header reads and the creation below also wait for
    // other processes.
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);

    // Nothing is written before the header says that the file is a store of this schema, or
    // that it is an empty database that becomes one.
    auto pragmaInteger = [&](const char* sql) {
        // The statement lives only for this call and is finalized on return, so no read stays open
        // when the transaction below begins or ends.
        SqliteStatement query(db, sql);
        if (!query.step()) throw StoreError(std::string("no answer to ") + sql);
        return query.columnInteger(0);
    };
    long long applicationId = 0;
    try {
        // SQLite reads the file only at the first query, so a file that is no database at all
        // fails here and not in open.
        applicationId = pragmaInteger("PRAGMA application_id");
    } catch (const StoreError&) {
        throw StoreError(std::string("not an evaluation store (") + sqlite3_errmsg(db) + ")");
    }
    const long long version = pragmaInteger("PRAGMA user_version");
    const long long objects = pragmaInteger("SELECT count(*) FROM sqlite_master");
    // All three must be zero. A database that already has tables but no application id is not
    // taken over; it goes on to the identity checks below.
    if (applicationId == 0 && version == 0 && objects == 0) {
        try {
            // Takes the write lock before the second look at the tables, so two processes opening
            // the same new file cannot both create the schema.
            executeScript(db, "BEGIN IMMEDIATE");
        } catch (const StoreError& failure) {
            throw StoreError(std::string("cannot be written (") + failure.what() + ")");
        }
        try {
            // Another process may have made it a store since the header was read.
            if (pragmaInteger("SELECT count(*) FROM sqlite_master") == 0) {
                // The schema and both header numbers are written in one transaction. Another
                // process sees either an empty database or a complete store, and a crash in
                // between leaves nothing half made.
                executeScript(db, kSchema);
                // A pragma takes no bound parameter; both values are this file's constants.
                SqliteStatement(
                    db, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str())
                    .execute();
                SqliteStatement(db,
                                ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str())
                    .execute();
            }
            executeScript(db, "COMMIT");
        } catch (...) {
            // Uses the plain call, whose result is ignored, so that a failing rollback cannot
            // replace the exception being rethrown.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // The numbers read above are out of date now, whether this process or another one wrote
        // the schema, so everything is read again.
        return validateOrCreate();
    }
    if (applicationId != kApplicationId)
        throw StoreError("not an evaluation store: an SQLite database of another application");
    // The version must match exactly; older stores are refused as well as newer ones, and nothing
    // is converted.
    if (version != kSchemaVersion)
        throw StoreError("an evaluation store of schema version " + std::to_string(version) +
                         ", this program reads version " + std::to_string(kSchemaVersion));
    {
        SqliteStatement check(db, "PRAGMA quick_check");
        if (!check.step() || check.columnText(0) != "ok")
            throw StoreError("the store is damaged (" + check.columnText(0) + ")");
    }
    {
        SqliteStatement table(db,
                              "SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                              "AND name = ?1");
        for (const char* name : kTables) {
            // The statement is reused for every name. It has to be reset before binding, because
            // SQLite refuses to bind to a statement that is still being stepped.
            table.reset();
            table.bindText(1, name, -1);
            if (!table.step() || table.columnInteger(0) != 1)
                throw StoreError(std::string("the store has no table ") + name);
        }
    }
    {
        SqliteStatement journal(db, "PRAGMA journal_mode = WAL");
        if (!journal.step() || journal.columnText(0) != "wal")
            throw StoreError("the store cannot keep a write-ahead log beside it");
    }
    // In WAL mode a commit survives a crash of the process without waiting for the disk; a
    // power cut may lose the last batches but never damages the file.
    executeScript(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
    // Comes last: a store whose checks failed never has compiled statements, and the methods that
    // use them are reached only through a store that open returned.
    statements = std::make_unique<Statements>(db);
}

// Returns the id of the problem, adding it if its description is new. The SHA-256 of the
// description is the identity, so a single changed character makes another problem. It throws on
// failure and opens no transaction; both callers run it inside theirs, so a partly written problem
// is rolled back.
long long EvaluationStore::registerProblem(const StoreProblem& problem) {
    const std::string fingerprint = sha256Hex(problem.description);
    Statements& s = *statements;
    s.findProblem.reset();
    s.findProblem.bindText(1, fingerprint);
    if (s.findProblem.step()) {
        const long long id = s.findProblem.columnInteger(0);
        s.findProblem.reset();
        StoreProblem stored;
        readProblem(id, stored);
        // An equal description is not enough: names, kinds and order must agree too, because
        // values and responses are stored by position alone. The sizes are compared first, which
        // keeps the loop's index valid in both lists.
        bool same = stored.variables.size() == problem.variables.size() &&
                    stored.responses == problem.responses;
        for (std::size_t i = 0; same && i < stored.variables.size(); ++i)
            same = stored.variables[i].name == problem.variables[i].name &&
                   stored.variables[i].kind == problem.variables[i].kind;
        if (!same)
            throw StoreError("the store holds the problem " + fingerprint +
                             " with other variables or responses");
        return id;
    }
    s.insertProblem.bindText(1, fingerprint);
    s.insertProblem.bindText(2, problem.description);
    s.insertProblem.execute();
    // Read before the inserts below, since each of them may change the connection's last row id.
    const long long id = sqlite3_last_insert_rowid(db);
    for (std::size_t i = 0; i < problem.variables.size(); ++i) {
        s.insertVariable.bindInteger(1, id);
        // The position is the index in the problem's list, counted from 0. Reading sorts by it,
        // which restores the order that values and responses depend on.
        s.insertVariable.bindInteger(2, static_cast<long long>(i));
        s.insertVariable.bindText(3, problem.variables[i].name);
        s.insertVariable.bindText(4, kindName(problem.variables[i].kind), -1);
        s.insertVariable.execute();
    }
    for (std::size_t r = 0; r < problem.responses.size(); ++r) {
        s.insertResponseName.bindInteger(1, id);
        s.insertResponseName.bindInteger(2, static_cast<long long>(r));
        s.insertResponseName.bindText(3, problem.responses[r]);
        s.insertResponseName.execute();
    }
    return id;
}

// Rebuilds a problem from its rows, replacing whatever the argument held. An unknown id is not an
// error here and gives an empty problem, so callers pass an id they have just found. Failures are
// thrown, which is why it has to run inside attempt.
void EvaluationStore::readProblem(long long id, StoreProblem& problem) {
    Statements& s = *statements;
    problem = StoreProblem();
    s.readDescription.reset();
    s.readDescription.bindInteger(1, id);
    if (s.readDescription.step()) problem.description = s.readDescription.columnText(0);
    s.readDescription.reset();
    s.readVariables.reset();
    s.readVariables.bindInteger(1, id);
    while (s.readVariables.step())
        problem.variables.push_back(
            {s.readVariables.columnText(0), kindFromName(s.readVariables.columnText(1))});
    s.readResponseNames.reset();
    s.readResponseNames.bindInteger(1, id);
    while (s.readResponseNames.step())
        problem.responses.push_back(s.readResponseNames.columnText(0));
}

// Registers the problem and adds the run in one transaction, so a failure leaves neither behind.
// It must succeed, or resumeRun must, before evaluations are added or looked up, since those calls
// use the ids and kinds set here.
bool EvaluationStore::beginRun(const StoreProblem& problem, const StoreRunSettings& settings) {
    return attempt([&] {
        Statements& s = *statements;
        s.begin.execute();
        try {
            problemId = registerProblem(problem);
            s.insertRun.bindInteger(1, problemId);
            s.insertRun.bindText(2, settings.method);
            s.insertRun.bindText(3, settings.parameters);
            // A missing seed is stored as NULL and stays distinct from a seed of 0 when a resumed
            // run is compared.
            if (settings.seed)
                s.insertRun.bindInteger(4, *settings.seed);
            else
                s.insertRun.bindNull(4);
            s.insertRun.execute();
            runId = sqlite3_last_insert_rowid(db);
            s.commit.execute();
        } catch (...) {
            // Without the rollback the write lock would stay held and the next begin would fail.
            s.rollback.execute();
            throw;
        }
        designsStoredBefore = 0;
        kinds.clear();
        // The kinds are kept in the problem's order; addEvaluation uses them to choose how each
        // value is read from the batch.
        for (const StoreVariable& v : problem.variables) kinds.push_back(v.kind);
        numberOfResponses = static_cast<int>(problem.responses.size());
    });
}

// Continues a stored run, the latest one if id is 0. The problem, method, parameters and seed must
// equal the stored ones, and each mismatch has its own message. Those comparisons come before the
// transaction, so a refusal there writes nothing.
bool EvaluationStore::resumeRun(long long id,
                                const StoreProblem& problem,
                                const StoreRunSettings& settings) {
    return attempt([&] {
        Statements& s = *statements;
        if (id == 0) {
            s.latestRun.reset();
            // The query gives a row even for a store without runs; the maximum is then replaced by
            // 0, which the next test takes as no run.
            s.latestRun.step();
            id = s.latestRun.columnInteger(0);
            s.latestRun.reset();
            if (id == 0) throw StoreError("the store holds no run to resume");
        }
        std::vector<StoredRun> runs;
        // listRuns catches its own exceptions and returns false, so the failure has to be thrown
        // again to end this call too.
        if (!listRuns(id, runs)) throw StoreError(error);
        if (runs.empty()) throw StoreError("the store holds no run " + std::to_string(id));
        const StoredRun& run = runs.front();
        const std::string name = "run " + std::to_string(id);
        const std::string fingerprint = sha256Hex(problem.description);
        if (run.fingerprint != fingerprint)
            throw StoreError("cannot resume " + name + ": it ran another problem (fingerprint " +
                             run.fingerprint + ", this one is " + fingerprint + ")");
        if (run.settings.method != settings.method)
            throw StoreError("cannot resume " + name + ": it ran the method " +
                             run.settings.method + ", not " + settings.method);
        // Parameters are compared as text, so a different order or spelling of equal settings
        // counts as a difference.
        if (run.settings.parameters != settings.parameters)
            throw StoreError("cannot resume " + name + ": it ran with the parameters " +
                             run.settings.parameters + ", not " + settings.parameters);
        if (run.settings.seed != settings.seed)
            throw StoreError("cannot resume " + name + ": it ran with the seed " +
                             seedText(run.settings.seed) + ", not " + seedText(settings.seed));
        s.begin.execute();
        try {
            // The problem is already stored, as its fingerprint matched, so this finds its id and
            // checks the variables and responses in detail.
            problemId = registerProblem(problem);
            s.countDesigns.reset();
            s.countDesigns.bindInteger(1, id);
            s.countDesigns.step();
            const long long count = s.countDesigns.columnInteger(0);
            const long long last = s.countDesigns.columnInteger(1);
            s.countDesigns.reset();
            // Designs numbered from 1 without gaps have a count equal to their highest number.
            // Designs 1, 2 and 4 give 3 and 4 and are refused; a run without designs gives 0 and 0
            // and passes.
            if (count != last)
                throw StoreError(name + " has gaps in its designs: " + std::to_string(count) +
                                 " stored, numbered up to " + std::to_string(last));
            // Besides counting the resumption, this clears the end time, status, message and
            // result, so the run reads as unfinished until finishRun fills them again.
            s.markResumed.bindInteger(1, id);
            s.markResumed.execute();
            s.commit.execute();
            designsStoredBefore = count;
        } catch (...) {
            s.rollback.execute();
            throw;
        }
        // The run id changes only after the commit, so a refused resumption does not redirect
        // later calls to that run.
        runId = id;
        kinds.clear();
        for (const StoreVariable& v : problem.variables) kinds.push_back(v.kind);
        numberOfResponses = static_cast<int>(problem.responses.size());
    });
}

// A single update outside any explicit transaction, which SQLite commits by itself. A batch still
// open at this point would take the update into its own transaction, and a rollback would undo it.
bool EvaluationStore::finishRun(int status, const std::string& message, const std::string& result) {
    return attempt([&] {
        SqliteStatement& finish = statements->finishRun;
        finish.bindInteger(1, runId);
        finish.bindInteger(2, status);
        finish.bindText(3, message);
        finish.bindText(4, result);
        finish.execute();
    });
}

// Opens the transaction for the addEvaluation calls that follow. Each call has to be paired with
// commitBatch or rollbackBatch, because SQLite does not nest transactions and a second begin
// fails.
bool EvaluationStore::beginBatch() {
    return attempt([&] { statements->begin.execute(); });
}

bool EvaluationStore::commitBatch() {
    return attempt([&] { statements->commit.execute(); });
}

// SQLite ends a transaction by itself after some errors, a full disk for instance, and a rollback
// would then fail and replace the first message in error. Autocommit is 0 only while a transaction
// is open.
void EvaluationStore::rollbackBatch() {
    // Nothing to undo when the failure already ended the transaction.
    if (sqlite3_get_autocommit(db) == 0) attempt([&] { statements->rollback.execute(); });
}

// Stores one design as a row of its own plus one row per variable and one per response. It opens
// no transaction: outside a batch, a failure halfway would leave the rows written so far. The
// batch must already hold the responses, and its variables must be in the order of the registered
// problem.
bool EvaluationStore::addEvaluation(long long sequence,
                                    const std::string& key,
                                    OptMethodBatch* batch,
                                    int design,
                                    double wallTime,
                                    long long origin) {
    return attempt([&] {
        Statements& s = *statements;
        s.insertEvaluation.bindInteger(1, runId);
        s.insertEvaluation.bindInteger(2, sequence);
        // The key is bound as a blob with its length, so zero bytes in it are kept. lookupDesign
        // has to bind it the same way, because in SQLite a blob never equals a text.
        s.insertEvaluation.bindBlob(3, key.data(), static_cast<int>(key.size()));
        s.insertEvaluation.bindReal(4, wallTime);
        // An origin of 0 stands for a design that was not copied and becomes NULL; listRuns and
        // readRun count a row as copied when this column is not NULL.
        if (origin != 0)
            s.insertEvaluation.bindInteger(5, origin);
        else
            s.insertEvaluation.bindNull(5);
        s.insertEvaluation.execute();
        const long long evaluation = sqlite3_last_insert_rowid(db);

        // The evaluation's id is bound once and stays bound through the loop, since resetting a
        // statement keeps its parameters. Only the position and the value change from row to row.
        s.insertValue.bindInteger(1, evaluation);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const int variable = static_cast<int>(i);
            s.insertValue.bindInteger(2, variable);
            switch (kinds[i]) {
                case StoreVariableKind::Integer:
                    s.insertValue.bindInteger(3, *batch->intValue(variable, design));
                    break;
                case StoreVariableKind::Real:
                    // The counterpart is columnExactReal, which readRun uses for real variables;
                    // the two must be changed together. The same holds for the responses below.
                    s.insertValue.bindExactReal(3, *batch->doubleValue(variable, design));
                    break;
                case StoreVariableKind::String: {
                    const char* text = batch->stringValue(variable, design);
                    // A null string is stored as an empty one, so the two cannot be told apart
                    // when read back.
                    s.insertValue.bindText(3, text != nullptr ? text : "", -1);
                    break;
                }
            }
            s.insertValue.execute();
        }
        s.insertResponse.bindInteger(1, evaluation);
        for (int r = 0; r < numberOfResponses; ++r) {
            s.insertResponse.bindInteger(2, r);
            s.insertResponse.bindExactReal(3, *batch->responseValue(r, design));
            s.insertResponse.bindInteger(4, *batch->responseStatus(r, design));
            s.insertResponse.execute();
        }
    });
}

// Looks up the design at the same place in the current run, for replaying a resumed one. Missing
// means that nothing is stored under that number, and evaluation is then left unchanged. Failed
// covers database errors as well as a stored design with another key.
StoreLookup EvaluationStore::lookupInRun(long long sequence,
                                         const std::string& key,
                                         long long& evaluation) {
    StoreLookup outcome = StoreLookup::Missing;
    const bool read = attempt([&] {
        SqliteStatement& find = statements->findBySequence;
        find.reset();
        find.bindInteger(1, runId);
        find.bindInteger(2, sequence);
        // Leaves only the lambda: attempt still reports success, and the outcome stays Missing.
        if (!find.step()) return;
        evaluation = find.columnInteger(0);
        storedKey = find.columnText(1);
        find.reset();
        // A different key at the same number means that the replay no longer follows the stored
        // run, so answering from it would give this design the responses of another.
        if (storedKey != key)
            throw StoreError("the resumed run departs from the stored one at its design " +
                             std::to_string(sequence) +
                             ", which has other variable values than the stored design");
        outcome = StoreLookup::Found;
    });
    return read ? outcome : StoreLookup::Failed;
}

// Finds a design by its key whatever its number, in the current run or, with anyRun, in all runs
// of the same problem. Unlike lookupInRun it has no conflict to report: no match is simply
// Missing, and Failed means a database error.
StoreLookup EvaluationStore::lookupDesign(const std::string& key,
                                          bool anyRun,
                                          long long& evaluation) {
    StoreLookup outcome = StoreLookup::Missing;
    const bool read = attempt([&] {
        SqliteStatement& find = statements->findByKey;
        find.reset();
        find.bindBlob(1, key.data(), static_cast<int>(key.size()));
        find.bindInteger(2, problemId);
        find.bindInteger(3, anyRun ? 1 : 0);
        find.bindInteger(4, runId);
        if (!find.step()) return;
        evaluation = find.columnInteger(0);
        find.reset();
        outcome = StoreLookup::Found;
    });
    return read ? outcome : StoreLookup::Failed;
}

// Copies the stored responses, their statuses and the wall time of an evaluation into one design
// of the batch. The id normally comes from a lookup. When it returns false, some of the design's
// responses may already have been overwritten, so they must not be used.
bool EvaluationStore::answer(long long evaluation,
                             OptMethodBatch* batch,
                             int design,
                             double& wallTime) {
    return attempt([&] {
        Statements& s = *statements;
        s.readAnswer.reset();
        s.readAnswer.bindInteger(1, evaluation);
        if (!s.readAnswer.step())
            throw StoreError("evaluation " + std::to_string(evaluation) + " is missing");
        wallTime = s.readAnswer.columnReal(0);
        s.readAnswer.reset();
        s.readResponses.reset();
        s.readResponses.bindInteger(1, evaluation);
        int r = 0;
        for (; s.readResponses.step(); ++r) {
            // Extra rows are not written, as the batch has no place for them, but r still counts
            // them. With 2 expected and 3 stored, r ends at 3 and the check throws.
            if (r >= numberOfResponses) continue;  // counted for the check below
            *batch->responseValue(r, design) = s.readResponses.columnExactReal(0);
            *batch->responseStatus(r, design) = static_cast<char>(s.readResponses.columnInteger(1));
        }
        checkCount("evaluation " + std::to_string(evaluation), "responses", r, numberOfResponses);
    });
}

// Replaces the contents of runs with one run, or with all of them in the order of their ids if id
// is 0. An unknown id gives an empty list and still returns true, which resumeRun relies on for
// its own message.
bool EvaluationStore::listRuns(long long id, std::vector<StoredRun>& runs) {
    return attempt([&] {
        runs.clear();
        SqliteStatement& list = statements->listRuns;
        list.reset();
        list.bindInteger(1, id);
        while (list.step()) {
            StoredRun run;
            run.id = list.columnInteger(0);
            run.fingerprint = list.columnText(1);
            run.settings.method = list.columnText(2);
            run.settings.parameters = list.columnText(3);
            // A NULL seed leaves the optional empty; reading it as an integer would turn it into
            // 0. The status of an unfinished run is treated the same way.
            if (list.columnType(4) != SQLITE_NULL) run.settings.seed = list.columnInteger(4);
            run.startedAt = list.columnText(5);
            run.endedAt = list.columnText(6);
            if (list.columnType(7) != SQLITE_NULL)
                run.status = static_cast<int>(list.columnInteger(7));
            run.message = list.columnText(8);
            run.result = list.columnText(9);
            run.resumed = static_cast<int>(list.columnInteger(10));
            run.designs = list.columnInteger(11);
            run.copied = list.columnInteger(12);
            runs.push_back(std::move(run));
        }
        list.reset();
    });
}

// Reads a run's problem and then passes its evaluations to visit in the order of their numbers.
// The problem is complete before the first visit, so the visitor may use it. An exception from
// visit ends the reading and makes the call return false, after earlier designs have already been
// visited.
bool EvaluationStore::readRun(long long id,
                              StoreProblem& problem,
                              const std::function<void(const StoredEvaluation&)>& visit) {
    return attempt([&] {
        Statements& s = *statements;
        s.runProblem.reset();
        s.runProblem.bindInteger(1, id);
        if (!s.runProblem.step()) throw StoreError("the store holds no run " + std::to_string(id));
        const long long problemOfRun = s.runProblem.columnInteger(0);
        s.runProblem.reset();
        readProblem(problemOfRun, problem);

        // One read transaction: the run is seen as it was when reading began.
        executeScript(db, "BEGIN");
        try {
            // One object serves all designs, so a visitor that wants to keep an evaluation has to
            // copy it.
            StoredEvaluation evaluation;
            s.readEvaluations.reset();
            s.readEvaluations.bindInteger(1, id);
            while (s.readEvaluations.step()) {
                const long long evaluationId = s.readEvaluations.columnInteger(0);
                evaluation.sequence = s.readEvaluations.columnInteger(1);
                evaluation.wallTime = s.readEvaluations.columnReal(2);
                evaluation.copied = s.readEvaluations.columnInteger(3) != 0;
                // Starts from fresh values, so nothing of the previous design remains in the
                // fields that this design's kinds do not fill.
                evaluation.values.assign(problem.variables.size(), StoredValue());
                s.readValues.reset();
                s.readValues.bindInteger(1, evaluationId);
                std::size_t i = 0;
                for (; s.readValues.step(); ++i) {
                    if (i >= problem.variables.size()) continue;  // counted for the check below
                    StoredValue& value = evaluation.values[i];
                    switch (problem.variables[i].kind) {
                        case StoreVariableKind::Integer:
                            value.integer = s.readValues.columnInteger(0);
                            break;
                        case StoreVariableKind::Real:
                            value.real = s.readValues.columnExactReal(0);
                            break;
                        case StoreVariableKind::String:
                            value.text = s.readValues.columnText(0);
                            break;
                    }
                }
                const std::string design = "design " + std::to_string(evaluation.sequence) +
                                           " of run " + std::to_string(id);
                checkCount(design, "variable values", i, problem.variables.size());
                evaluation.responseValues.clear();
                evaluation.responseStatuses.clear();
                s.readResponses.reset();
                s.readResponses.bindInteger(1, evaluationId);
                while (s.readResponses.step()) {
                    evaluation.responseValues.push_back(s.readResponses.columnExactReal(0));
                    evaluation.responseStatuses.push_back(
                        static_cast<int>(s.readResponses.columnInteger(1)));
                }
                checkCount(design, "responses", evaluation.responseValues.size(),
                           problem.responses.size());
                visit(evaluation);
            }
            s.readEvaluations.reset();
            executeScript(db, "COMMIT");
        } catch (...) {
            // The outer query is reset before the rollback, so no read of it is pending when the
            // transaction ends and the statement can be used again.
            s.readEvaluations.reset();
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    });
}

}  // namespace varno::store
