// SQLite built from the amalgamation for Windows, run under Wine by scripts/test-windows: a
// journal file opened as tarvikd opens its journal (serialized, write-ahead log, full sync, a
// schema version), in a folder whose name is not ASCII (SQLite takes UTF-8 paths and must reach
// the file through the wide Win32 calls), with transactions committed and rolled back, a second
// connection kept out by the file lock while the first writes, and everything found again after a
// reopen.
//
// Prints one line per failed expectation and exits 1 when there was any.
#include <windows.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "wine_check.h"

namespace {

using wine_check::Expect;
using wine_check::g_failures;
using wine_check::Utf8;

sqlite3* Open(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    Expect(rc == SQLITE_OK, "the journal opened, got " + std::to_string(rc) + (db ? std::string(" ") + sqlite3_errmsg(db) : ""));
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 200);
    return db;
}

bool Exec(sqlite3* db, const char* sql, int want = SQLITE_OK) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    Expect(rc == want, std::string(sql) + " gives " + std::to_string(want) + ", got " + std::to_string(rc) + " " +
                           sqlite3_errmsg(db));
    return rc == want;
}

// The first column of the first row, as text ("" when there is none).
std::string Text(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        if (text) out = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main() {
    Expect(std::strcmp(sqlite3_libversion(), SQLITE_VERSION) == 0, "the library of the header's version " SQLITE_VERSION);
    Expect(sqlite3_threadsafe() == 1, "serialized threading");

    wchar_t temp[MAX_PATH];
    const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
    if (tempLength == 0 || tempLength >= MAX_PATH) {
        std::printf("  no temporary folder\n");
        return 1;
    }
    // "tarvik-dziennik-żółć-日本" with the process id, so that runs do not meet.
    const std::wstring folder = std::wstring(temp) + L"tarvik-dziennik-\u017c\u00f3\u0142\u0107-\u65e5\u672c-" +
                                std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        std::printf("  cannot make %s: error %lu\n", Utf8(folder).c_str(), GetLastError());
        return 1;
    }
    const std::wstring file = folder + L"\\journal.db";
    const std::string path = Utf8(file);

    if (sqlite3* db = Open(path)) {
        Expect(Text(db, "PRAGMA journal_mode=WAL;") == "wal", "the write-ahead log");
        Exec(db, "PRAGMA synchronous=FULL;");
        Exec(db, "CREATE TABLE jobs (id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, state TEXT NOT NULL);");
        Exec(db, "PRAGMA user_version = 3;");
        Expect(Exists(file), "journal.db in the folder named in UTF-8");

        Exec(db, "BEGIN IMMEDIATE;");
        for (int i = 0; i < 100; ++i) {
            const std::string insert =
                "INSERT INTO jobs (key, state) VALUES ('key-" + std::to_string(i) + "', 'printed');";
            Exec(db, insert.c_str());
        }
        Exec(db, "COMMIT;");
        Expect(Exists(file + L"-wal") && Exists(file + L"-shm"), "the log and its shared memory beside the journal");

        // A key is taken once: the second insert of it fails and changes nothing.
        Exec(db, "INSERT INTO jobs (key, state) VALUES ('key-7', 'queued');", SQLITE_CONSTRAINT);
        Exec(db, "BEGIN;");
        Exec(db, "INSERT INTO jobs (key, state) VALUES ('rolled-back', 'queued');");
        Exec(db, "ROLLBACK;");

        // While this connection writes, a second one reads what was committed and cannot write.
        Exec(db, "BEGIN IMMEDIATE;");
        Exec(db, "UPDATE jobs SET state = 'queued' WHERE key = 'key-0';");
        if (sqlite3* other = Open(path)) {
            Expect(Text(other, "SELECT count(*) FROM jobs;") == "100", "the second connection reads 100 jobs");
            Expect(Text(other, "SELECT state FROM jobs WHERE key = 'key-0';") == "printed",
                   "the second connection reads the committed state");
            Exec(other, "BEGIN IMMEDIATE;", SQLITE_BUSY);
            sqlite3_close(other);
        }
        Exec(db, "COMMIT;");
        Expect(sqlite3_close(db) == SQLITE_OK, "the journal closed");
        Expect(!Exists(file + L"-wal"), "the log checkpointed and removed at the last close");
    }

    if (sqlite3* db = Open(path)) {
        Expect(Text(db, "PRAGMA journal_mode;") == "wal", "the write-ahead log kept");
        Expect(Text(db, "PRAGMA user_version;") == "3", "schema version 3 kept");
        Expect(Text(db, "SELECT count(*) FROM jobs;") == "100", "100 jobs after the reopen");
        Expect(Text(db, "SELECT state FROM jobs WHERE key = 'key-0';") == "queued", "the last update kept");
        Expect(Text(db, "SELECT count(*) FROM jobs WHERE key = 'rolled-back';") == "0", "nothing of the rollback");
        sqlite3_close(db);
    }

    DeleteFileW((file + L"-wal").c_str());
    DeleteFileW((file + L"-shm").c_str());
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    std::fflush(stdout);
    return g_failures ? 1 : 0;
}
