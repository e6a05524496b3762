#include "registry/store.h"

#include "registry/defaults.h"
#include "registry/tree.h"

#include <platform/root.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

namespace platform::registry {
namespace {

using Clock = std::chrono::steady_clock;

// How long a call waits for other processes' transactions before it gives up.
constexpr auto kPatience = std::chrono::seconds(60);

bool IsBusy(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A short sleep that grows with the attempt, with jitter so that processes
// that collided once do not collide again in step.
void Pause(int attempt) {
    thread_local std::minstd_rand random(unsigned(getpid()) * 2654435761u ^
                                         unsigned(Clock::now().time_since_epoch().count()) ^
                                         unsigned(reinterpret_cast<uintptr_t>(&attempt)));
    int ceiling = std::min(100 << std::min(attempt, 6), 5000); // microseconds
    usleep(useconds_t(ceiling / 2 + int(random() % unsigned(ceiling))));
}

// SQLite's own waits for a lock; the start of the current wait lives here.
// Only touched under the registry lock.
Clock::time_point g_busy_since;

int OnBusy(void*, int count) {
    Clock::time_point now = Clock::now();
    if (count == 0)
        g_busy_since = now;
    else if (now - g_busy_since > kPatience)
        return 0;
    Pause(count);
    return 1;
}

// A database file cut short is not a whole number of its pages; the engine
// reads a short file as an empty database, which would be seeded afresh over
// what was lost, so it is refused as damaged instead.
bool Truncated(int fd, off_t size) {
    if (size == 0)
        return false; // new: made by this open or another one
    unsigned char header[18] = {};
    if (size < off_t(sizeof header) ||
        pread(fd, header, sizeof header, 0) != ssize_t(sizeof header))
        return true;
    if (memcmp(header, "SQLite format 3", 16) != 0)
        return false; // not a database at all: the engine says so
    off_t page = (off_t(header[16]) << 8) | header[17];
    if (page == 1)
        page = 65536;
    return page < 512 || size % page != 0;
}

// Makes an empty database file with the root's privacy before SQLite opens
// it (SQLite would follow the umask); its journal files take its mode.
LSTATUS PrepareFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return (errno == EACCES || errno == EPERM || errno == EROFS) ? ERROR_ACCESS_DENIED
                                                                     : ERROR_REGISTRY_IO_FAILED;
    struct stat st {};
    LSTATUS status = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        status = ERROR_REGISTRY_IO_FAILED;
    else if (st.st_uid != geteuid())
        status = ERROR_ACCESS_DENIED;
    else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
        status = ERROR_ACCESS_DENIED;
    else if (Truncated(fd, st.st_size))
        status = ERROR_REGISTRY_CORRUPT;
    close(fd);
    return status;
}

LSTATUS Transact(Db& db, Access access, const Body& body) {
    Clock::time_point deadline = Clock::now() + kPatience;
    for (int attempt = 0;; ++attempt) {
        int failure = SQLITE_OK;
        try {
            db.Exec(access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
            LSTATUS result = body(db);
            db.Exec(result == ERROR_SUCCESS || access == Access::Read ? "COMMIT" : "ROLLBACK");
            return result;
        } catch (const SqlError& error) {
            failure = error.code;
        } catch (...) {
            if (!sqlite3_get_autocommit(db.handle()))
                sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        int systemErrno = sqlite3_system_errno(db.handle());
        if (!sqlite3_get_autocommit(db.handle()))
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (!IsBusy(failure) || Clock::now() > deadline)
            return ErrorFromSqlite(failure, systemErrno);
        Pause(attempt);
    }
}

// Writes the defaults into a fresh database, making the keys on their paths.
void Seed(Db& db) {
    DefaultTable table = Defaults();
    for (size_t i = 0; i < table.count; ++i) {
        const DefaultEntry& entry = table.entries[i];
        int64_t key = entry.hive == Hive::Machine ? kMachineRootId : kUserRootId;
        std::string_view path = entry.key;
        while (!path.empty()) {
            size_t slash = path.find('\\');
            std::string_view segment = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            KeyRow row;
            key =
                FindChild(db, key, segment, &row) ? row.id : InsertKey(db, key, segment, "", false);
        }
        if (entry.name)
            PutValue(db, key, entry.name, entry.type,
                     reinterpret_cast<const BYTE*>(entry.data.data()), entry.data.size());
    }
}

LSTATUS Initialise(Db& db) {
    // A database that another process is creating this moment: setting the
    // journal mode takes a lock without calling the busy handler, so wait here.
    Clock::time_point deadline = Clock::now() + kPatience;
    for (int attempt = 0;; ++attempt) {
        try {
            db.Exec("PRAGMA journal_mode = WAL");
            break;
        } catch (const SqlError& error) {
            if (!IsBusy(error.code) || Clock::now() > deadline)
                return ErrorFromSqlite(error.code, sqlite3_system_errno(db.handle()));
        }
        Pause(attempt);
    }
    try {
        // Survives any crash of a process; only a power cut can lose the
        // newest transactions, and never tears one.
        db.Exec("PRAGMA synchronous = NORMAL");
    } catch (const SqlError& error) {
        return ErrorFromSqlite(error.code, sqlite3_system_errno(db.handle()));
    }
    int version = 0;
    LSTATUS status = Transact(db, Access::Read, [&](Db& read) {
        version = SchemaVersion(read);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS || version >= kSchemaVersion)
        return status;
    // The check again under the write lock: of several processes opening a
    // fresh root at once, exactly one creates and seeds it.
    return Transact(db, Access::Write, [](Db& write) {
        if (SchemaVersion(write) < kSchemaVersion) {
            CreateSchema(write);
            Seed(write);
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS OpenDatabase(std::unique_ptr<Db>* out) {
    std::string path = RootFile("registry.db");
    if (path.empty())
        return ERROR_REGISTRY_IO_FAILED;
    if (LSTATUS status = PrepareFile(path); status != ERROR_SUCCESS)
        return status;
    sqlite3* handle = nullptr;
    int opened = sqlite3_open_v2(
        path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    std::unique_ptr<Db> db;
    try {
        db = std::make_unique<Db>(handle);
    } catch (...) {
        sqlite3_close(handle); // the Db closes it once it exists
        throw;
    }
    if (opened != SQLITE_OK)
        return ErrorFromSqlite(opened, handle ? sqlite3_system_errno(handle) : 0);
    sqlite3_busy_handler(handle, OnBusy, nullptr);
    if (LSTATUS status = Initialise(*db); status != ERROR_SUCCESS)
        return status;
    *out = std::move(db);
    return ERROR_SUCCESS;
}

// The connection of this process and the pid that opened it, under mutex.
// Never destroyed: a thread may still use the registry while the process
// exits, and a connection that is not closed loses nothing (the next one
// to open the database finds every commit in its log).
struct Connection {
    std::mutex mutex;
    std::unique_ptr<Db> db;
    pid_t pid = 0;
};

Connection& TheConnection() {
    static Connection* connection = new Connection;
    return *connection;
}

void BeforeFork() {
    TheConnection().mutex.lock();
    TheConnection().db.reset();
}

void AfterFork() {
    TheConnection().mutex.unlock();
}

} // namespace

Statement::~Statement() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

Statement& Statement::Bind(int index, int64_t value) {
    if (int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK)
        throw SqlError{rc};
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
    if (int rc = sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(),
                                     text.size(), SQLITE_STATIC, SQLITE_UTF8);
        rc != SQLITE_OK)
        throw SqlError{rc};
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
    // A null pointer would bind NULL; an empty value is an empty blob.
    if (int rc = sqlite3_bind_blob64(statement_, index, size ? data : "", size, SQLITE_STATIC);
        rc != SQLITE_OK)
        throw SqlError{rc};
    return *this;
}

bool Statement::Step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqlError{rc};
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    size_t size = size_t(sqlite3_column_bytes(statement_, column));
    return text ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
}

size_t Statement::Size(int column) const {
    return size_t(sqlite3_column_bytes(statement_, column));
}

const BYTE* Statement::Blob(int column) const {
    return static_cast<const BYTE*>(sqlite3_column_blob(statement_, column));
}

Db::~Db() {
    for (auto& [sql, statement] : cache_)
        sqlite3_finalize(statement);
    if (handle_)
        sqlite3_close(handle_);
}

void Db::Abandon() {
    cache_.clear();
    handle_ = nullptr;
}

Statement Db::Prepare(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found != cache_.end())
        return Statement(found->second);
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v3(handle_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement, nullptr);
    if (rc != SQLITE_OK)
        throw SqlError{rc};
    try {
        cache_.emplace(sql, statement);
    } catch (...) {
        sqlite3_finalize(statement); // an unfinalized statement would keep the database open
        throw;
    }
    return Statement(statement);
}

void Db::Exec(const char* sql) {
    if (int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throw SqlError{rc};
}

std::unique_lock<std::mutex> Lock() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(BeforeFork, AfterFork, AfterFork); });
    return std::unique_lock(TheConnection().mutex);
}

LSTATUS Run(Access access, const Body& body) {
    Connection& connection = TheConnection();
    if (connection.db && connection.pid != getpid()) {
        // Made before a fork that bypassed the fork handlers: its SQLite state
        // belongs to the parent, so it is neither used nor closed here.
        connection.db->Abandon();
        connection.db.reset();
    }
    if (!connection.db) {
        if (LSTATUS status = OpenDatabase(&connection.db); status != ERROR_SUCCESS)
            return status;
        connection.pid = getpid();
    }
    return Transact(*connection.db, access, body);
}

LSTATUS ErrorFromSqlite(int code, int systemErrno) {
    switch (code & 0xff) {
    case SQLITE_OK:
        return ERROR_SUCCESS;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        return (systemErrno == EACCES || systemErrno == EPERM) ? ERROR_ACCESS_DENIED
                                                               : ERROR_REGISTRY_IO_FAILED;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
        return ERROR_OUTOFMEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return ERROR_REGISTRY_CORRUPT;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

} // namespace platform::registry
