/*
 * Wraps SQLite's C calls so that failures surface as StoreError. A statement is compiled in the
 * constructor and finalized in the destructor; between them the caller binds values, then either
 * calls execute, or calls step until it returns false and reset before binding again.
 * bindExactReal and columnExactReal share one byte format and must change together.
 */
#include "store/sqlite_statement.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace varno::store {

namespace {

constexpr int kRealBytes = 8;

// Negative zero compares equal to zero, so only its sign bit tells it apart.
bool realColumnLosesBits(double value) {
    // SQLite turns a bound NaN into NULL, so it cannot go in as a real.
    return std::isnan(value) || (value == 0.0 && std::signbit(value));
}

}  // namespace

// The message belongs to the connection's latest failure, so this must run before another call on
// db can replace it.
void checkSqlite(sqlite3* db, int code, int expected, const char* what) {
    if (code == expected) return;
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The connection is borrowed and must outlive the statement. If preparation fails, the exception
// leaves nothing to finalize, as SQLite sets the handle to null.
SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db(db) {
    checkSqlite(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
                SQLITE_OK, "preparing a statement of the store");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement); }

void SqliteStatement::bindInteger(int parameter, long long value) {
    checkSqlite(db, sqlite3_bind_int64(statement, parameter, value), SQLITE_OK, "binding");
}

void SqliteStatement::bindReal(int parameter, double value) {
    checkSqlite(db, sqlite3_bind_double(statement, parameter, value), SQLITE_OK, "binding");
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer may go away after
// the call. The count excludes any terminator.
void SqliteStatement::bindText(int parameter, const char* text, int bytes) {
    checkSqlite(db, sqlite3_bind_text(statement, parameter, text, bytes, SQLITE_TRANSIENT),
                SQLITE_OK, "binding");
}

void SqliteStatement::bindBlob(int parameter, const void* bytes, int count) {
    checkSqlite(db, sqlite3_bind_blob(statement, parameter, bytes, count, SQLITE_TRANSIENT),
                SQLITE_OK, "binding");
}

void SqliteStatement::bindNull(int parameter) {
    checkSqlite(db, sqlite3_bind_null(statement, parameter), SQLITE_OK, "binding");
}

void SqliteStatement::bindExactReal(int parameter, double value) {
    if (!realColumnLosesBits(value)) {
        bindReal(parameter, value);
        return;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char bytes[kRealBytes];
    // Shifting instead of copying memory makes the order independent of the machine: negative zero
    // becomes 80 followed by seven zero bytes.
    for (int i = 0; i < kRealBytes; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * (kRealBytes - 1 - i)));
    bindBlob(parameter, bytes, kRealBytes);
}

// The statement is not reset when this returns false, so reset must come before the next binding.
bool SqliteStatement::step() {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW) return true;
    checkSqlite(db, code, SQLITE_DONE, "reading or writing the store");
    return false;
}

void SqliteStatement::execute() {
    // The code is saved and the statement reset before the check, so it is ready for reuse even
    // when the check throws. A returned row also counts as a failure.
    const int code = sqlite3_step(statement);
    sqlite3_reset(statement);
    checkSqlite(db, code, SQLITE_DONE, "writing the store");
}

void SqliteStatement::reset() { sqlite3_reset(statement); }

int SqliteStatement::columnType(int column) { return sqlite3_column_type(statement, column); }

long long SqliteStatement::columnInteger(int column) {
    return sqlite3_column_int64(statement, column);
}

double SqliteStatement::columnReal(int column) { return sqlite3_column_double(statement, column); }

double SqliteStatement::columnExactReal(int column) {
    // The blob type is the mark bindExactReal leaves; other types take the ordinary conversion, in
    // which NULL reads as 0.0.
    if (columnType(column) != SQLITE_BLOB) return columnReal(column);
    if (sqlite3_column_bytes(statement, column) != kRealBytes)
        throw StoreError("a stored real value has the wrong size");
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    std::uint64_t bits = 0;
    for (int i = 0; i < kRealBytes; ++i) bits = bits << 8 | bytes[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string SqliteStatement::columnText(int column) {
    const auto* text = sqlite3_column_text(statement, column);
    // A NULL column and an empty text both come back as an empty string.
    if (text == nullptr) return std::string();
    // The length is asked for after the text, since fetching the text may convert it and change
    // its size. Using it keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void executeScript(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (code == SQLITE_OK) return;
    // The text is copied before SQLite's buffer is freed. When SQLite supplied no message, the
    // code's general description stands in.
    const std::string text = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw StoreError(text);
}

}  // namespace varno::store
