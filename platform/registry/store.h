// The registry's SQLite store: one database per platform root, one connection
// per process, shared by the process's threads under one lock.
//
// Concurrency: the database is in WAL mode, so readers never block the
// writer. Every write runs in BEGIN IMMEDIATE, which takes the write lock up
// front, so a transaction never has to upgrade from reading to writing (the
// one case where SQLite cannot wait for a lock and must give up). Any SQLITE_BUSY
// that still escapes rolls the whole transaction back and runs it again, so
// the bodies given to Run must keep their results in locals and touch nothing
// outside the database until Run returns.
//
// Fork: a connection must never be used by two processes. Before fork() the
// connection is closed (with the lock held, so no transaction is open), and a
// process that finds a connection made under another pid leaves it alone and
// opens its own.
#pragma once

#include <platform/registry.h>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::registry {

// An SQLite failure inside a transaction; Run turns it into a system error code.
struct SqlError {
    int code;
};

// A prepared statement of the connection's cache, reset when it goes out of
// scope. Bind indexes start at 1, column indexes at 0.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& BindText(int index, std::string_view text);
    Statement& BindBlob(int index, const void* data, size_t size);

    // True while there is a row; throws SqlError on failure.
    bool Step();
    void Run() { Step(); }

    int64_t Int(int column) const;
    std::string Text(int column) const;
    size_t Size(int column) const;
    const BYTE* Blob(int column) const;

private:
    sqlite3_stmt* statement_;
};

// The open connection, handed to transaction bodies.
class Db {
public:
    explicit Db(sqlite3* handle) : handle_(handle) {}
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // sql must be static text: the cache keeps the pointer. A statement must
    // not be prepared again while an earlier Statement of it is alive.
    Statement Prepare(std::string_view sql);
    void Exec(const char* sql);
    int64_t LastInsertId() const { return sqlite3_last_insert_rowid(handle_); }
    int Changes() const { return sqlite3_changes(handle_); }
    sqlite3* handle() const { return handle_; }

    // Drops the connection without closing it: for a forked child, whose
    // parent still uses the same SQLite state.
    void Abandon();

private:
    sqlite3* handle_;
    std::unordered_map<std::string_view, sqlite3_stmt*> cache_;
};

enum class Access { Read, Write };

using Body = std::function<LSTATUS(Db&)>;

// Runs body in one transaction of the process's connection, opening the
// database first if needed. Returns body's result, or the system error code
// of a failure to open, read or write the database. Callers must hold Lock().
LSTATUS Run(Access access, const Body& body);

// The lock that serialises every use of the connection and of the registry's
// handle table within this process.
std::unique_lock<std::mutex> Lock();

// Maps an SQLite result code onto the platform's error codes.
LSTATUS ErrorFromSqlite(int code, int systemErrno);

} // namespace platform::registry
