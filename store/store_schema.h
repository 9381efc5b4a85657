#ifndef VARNO_STORE_STORE_SCHEMA_H
#define VARNO_STORE_STORE_SCHEMA_H

// The one definition of an evaluation store's layout. A store is an SQLite database whose
// header carries kApplicationId and kSchemaVersion; a file without both is never written to.
// A schema change raises kSchemaVersion, and a store of another version is refused rather than
// guessed at.
namespace varno::store {

// "VRNO" in ASCII: SQLite's header field that names the application owning the file.
constexpr int kApplicationId = 0x56524E4F;
constexpr int kSchemaVersion = 1;

// Every table of the store, created in one transaction when the store is new. Real values
// (variables and responses) are REAL; a NaN or a negative zero, whose bits a REAL column does
// not keep, is stored as its 8 IEEE 754 bytes (a BLOB, most significant byte first).
constexpr const char* kSchema = R"sql(
CREATE TABLE problems (
    id INTEGER PRIMARY KEY,
    fingerprint TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL
);
CREATE TABLE variables (
    problem_id INTEGER NOT NULL REFERENCES problems (id),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('integer', 'real', 'string')),
    PRIMARY KEY (problem_id, position)
) WITHOUT ROWID;
CREATE TABLE responses (
    problem_id INTEGER NOT NULL REFERENCES problems (id),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (problem_id, position)
) WITHOUT ROWID;
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    problem_id INTEGER NOT NULL REFERENCES problems (id),
    method TEXT NOT NULL,
    parameters TEXT NOT NULL,
    seed INTEGER,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    status INTEGER,
    message TEXT,
    result TEXT,
    resumed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE evaluations (
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs (id),
    sequence INTEGER NOT NULL,
    design_key BLOB NOT NULL,
    wall_time REAL NOT NULL,
    origin INTEGER REFERENCES evaluations (id),
    UNIQUE (run_id, sequence)
);
CREATE INDEX evaluations_by_design ON evaluations (design_key);
CREATE TABLE evaluation_values (
    evaluation_id INTEGER NOT NULL REFERENCES evaluations (id),
    position INTEGER NOT NULL,
    value NOT NULL,
    PRIMARY KEY (evaluation_id, position)
) WITHOUT ROWID;
CREATE TABLE evaluation_responses (
    evaluation_id INTEGER NOT NULL REFERENCES evaluations (id),
    position INTEGER NOT NULL,
    value REAL,
    status INTEGER NOT NULL,
    PRIMARY KEY (evaluation_id, position)
) WITHOUT ROWID;
)sql";

// The tables kSchema creates, in its order: an existing store must hold exactly these.
constexpr const char* kTables[] = {
    "problems",    "variables",         "responses",           "runs",
    "evaluations", "evaluation_values", "evaluation_responses"};

}  // namespace varno::store

#endif
