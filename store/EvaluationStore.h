#ifndef VARNO_STORE_EVALUATION_STORE_H
#define VARNO_STORE_EVALUATION_STORE_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OptMethodBatch;
struct sqlite3;

namespace varno::store {

// The value types a batch holds: a variable is read through intValue, doubleValue or
// stringValue by its kind.
enum class StoreVariableKind { Integer, Real, String };

struct StoreVariable {
    std::string name;
    StoreVariableKind kind = StoreVariableKind::Real;
};

// What the store knows of a problem. Its fingerprint is the SHA-256 of `description` (the
// runner's: the problem file's content); one fingerprint always has the same variables and
// responses.
struct StoreProblem {
    std::string description;
    std::vector<StoreVariable> variables;
    std::vector<std::string> responses;  // response 0 is the objective
};

// How a run was started; a run is resumed only when started the same way again.
struct StoreRunSettings {
    std::string method;
    std::string parameters;  // the application's own text, compared byte for byte
    std::optional<long long> seed;
};

// A run as the store holds it.
struct StoredRun {
    long long id = 0;
    std::string fingerprint;
    StoreRunSettings settings;
    std::string startedAt, endedAt;  // UTC, ISO 8601; endedAt empty while unfinished
    std::optional<int> status;       // none while unfinished
    std::string message, result;
    int resumed = 0;        // how often the run was continued
    long long designs = 0;  // designs stored for the run
    long long copied = 0;   // of those, answered from another evaluation
};

// One variable's stored value: `integer`, `real` or `text` by its kind.
struct StoredValue {
    long long integer = 0;
    double real = 0;
    std::string text;
};

// One design of a run, read back.
struct StoredEvaluation {
    long long sequence = 0;  // 1 for the run's first design
    std::vector<StoredValue> values;
    std::vector<double> responseValues;
    std::vector<int> responseStatuses;
    double wallTime = 0;  // seconds
    bool copied = false;  // answered from another evaluation instead of being evaluated
};

// The outcome of looking a design up.
enum class StoreLookup { Found, Missing, Failed };

// An SQLite file that keeps every evaluated design of every run of a study: each batch is one
// transaction (write-ahead log, so that a crash loses at most the batch in flight and never
// damages the file). Several processes may share a store; a writer waits for another one's
// transaction to end. No operation throws: each reports failure by its result, with the reason
// in getError().
//
// Use: open, then beginRun or resumeRun, then (usually through OptMethodStoringCaller) one
// beginBatch .. addEvaluation .. commitBatch per batch, finally finishRun.
class EvaluationStore {
   public:
    // Opens the store at `path`, creating it when the file does not exist or is empty. Refuses
    // (null, the reason in `error`) a file that is not an SQLite database, an SQLite database of
    // another application or of another version of this schema, a damaged store and one that
    // cannot be written.
    static std::unique_ptr<EvaluationStore> open(const std::string& path, std::string& error);
    ~EvaluationStore();
    EvaluationStore(const EvaluationStore&) = delete;
    EvaluationStore& operator=(const EvaluationStore&) = delete;

    const std::string& getError() const { return error; }
    const std::string& getPath() const { return path; }

    // --- Runs
    // Records a new run of `problem`, whose fingerprint the store may know already (then with
    // the same variables and responses).
    bool beginRun(const StoreProblem& problem, const StoreRunSettings& settings);
    // Continues run `id` (0: the store's latest run): its problem's fingerprint and its
    // settings must be the ones given, else it is refused with a message that names the
    // difference. The designs it holds are answered in order by lookupInRun.
    bool resumeRun(long long id, const StoreProblem& problem, const StoreRunSettings& settings);
    // Writes the end of the current run: its final status, message and result text.
    bool finishRun(int status, const std::string& message, const std::string& result);
    long long getRunId() const { return runId; }
    // The designs the current run held when it was begun (0) or resumed.
    long long getDesignsStoredBefore() const { return designsStoredBefore; }
    const std::vector<StoreVariableKind>& getVariableKinds() const { return kinds; }
    int getNumberOfResponses() const { return numberOfResponses; }

    // --- Designs of the current run, in one transaction per batch
    bool beginBatch();
    bool commitBatch();
    void rollbackBatch();
    // Stores design `design` of the batch (variable values, responses and their statuses) as
    // the run's design number `sequence`. `origin` is the evaluation it was answered from, 0
    // when it was evaluated.
    bool addEvaluation(long long sequence,
                       const std::string& key,
                       OptMethodBatch* batch,
                       int design,
                       double wallTime,
                       long long origin);
    // The current run's design `sequence`, when its key is `key`; Failed also when the stored
    // design has another key (the run no longer retraces the stored one).
    StoreLookup lookupInRun(long long sequence, const std::string& key, long long& evaluation);
    // Any evaluation of the current problem with this key: of any run when `anyRun`, else of
    // the current run. `evaluation` is the one first evaluated.
    StoreLookup lookupDesign(const std::string& key, bool anyRun, long long& evaluation);
    // Writes the responses and statuses of a stored evaluation into design `design`.
    bool answer(long long evaluation, OptMethodBatch* batch, int design, double& wallTime);

    // --- Reading back
    // Every run (id 0) or run `id`, in the order they were begun.
    bool listRuns(long long id, std::vector<StoredRun>& runs);
    // The problem of run `id` and each of its designs in order.
    bool readRun(long long id,
                 StoreProblem& problem,
                 const std::function<void(const StoredEvaluation&)>& visit);

   private:
    struct Statements;
    EvaluationStore(sqlite3* db, const std::string& path);
    void validateOrCreate();
    long long registerProblem(const StoreProblem& problem);
    void readProblem(long long problemId, StoreProblem& problem);
    // Runs `work`, turning a failure into false with the reason in `error`.
    template <typename Work>
    bool attempt(Work&& work);

    sqlite3* db;
    std::string path;
    std::string error;
    std::unique_ptr<Statements> statements;
    long long problemId = 0;
    long long runId = 0;
    long long designsStoredBefore = 0;
    std::vector<StoreVariableKind> kinds;
    int numberOfResponses = 0;
    std::string storedKey;  // scratch of lookupInRun
};

}  // namespace varno::store

#endif
