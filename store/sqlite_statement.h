#ifndef VARNO_STORE_SQLITE_STATEMENT_H
#define VARNO_STORE_SQLITE_STATEMENT_H

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace varno::store {

// A failure of the database; the message says what was being done and what SQLite answered.
class StoreError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Throws StoreError naming `what` and the database's last error when `code` is not `expected`.
void checkSqlite(sqlite3* db, int code, int expected, const char* what);

// One prepared statement, compiled once and run many times: every value goes in through a
// bound parameter, never into the SQL text. Parameters and columns are numbered as SQLite
// numbers them (parameters from 1, columns from 0).
class SqliteStatement {
   public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindInteger(int parameter, long long value);
    void bindReal(int parameter, double value);
    void bindText(int parameter, const char* text, int bytes);
    void bindText(int parameter, const std::string& text) {
        bindText(parameter, text.data(), static_cast<int>(text.size()));
    }
    void bindBlob(int parameter, const void* bytes, int count);
    void bindNull(int parameter);
    // A real whose bits a REAL column keeps is bound as a real, a NaN or a negative zero as
    // its eight bytes.
    void bindExactReal(int parameter, double value);

    // Runs the statement to its next row: true when one is there, false when it is done.
    bool step();
    // Runs a statement that yields no row, then makes it ready for the next binding.
    void execute();
    // Ends the current execution so that the statement can be bound and run again; bindings are
    // kept until they are replaced.
    void reset();

    int columnType(int column);
    long long columnInteger(int column);
    double columnReal(int column);
    // The inverse of bindExactReal.
    double columnExactReal(int column);
    std::string columnText(int column);

   private:
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};

// Runs SQL text that binds nothing (schema, pragmas, transaction control).
void executeScript(sqlite3* db, const char* sql);

}  // namespace varno::store

#endif
