# SQLite for the Windows build: Debian has no SQLite for MinGW, so its amalgamation (sqlite3.c and
# sqlite3.h, fetched and checked by scripts/deps) is compiled into a static library here. Linux
# keeps Debian's libsqlite3.
#   TARVIK_SQLITE_DIR   the folder holding sqlite3.c and sqlite3.h
# Defines tarvik_sqlite3 (EXCLUDE_FROM_ALL: built only for what links it) when the files are there.
set(TARVIK_SQLITE_DIR ${PROJECT_SOURCE_DIR}/build/deps/sqlite3 CACHE PATH "folder of the SQLite amalgamation")
if(NOT EXISTS ${TARVIK_SQLITE_DIR}/sqlite3.c OR NOT EXISTS ${TARVIK_SQLITE_DIR}/sqlite3.h)
  message(STATUS "No SQLite amalgamation in ${TARVIK_SQLITE_DIR} (scripts/deps fetches it): no SQLite for Windows")
  return()
endif()

add_library(tarvik_sqlite3 STATIC EXCLUDE_FROM_ALL ${TARVIK_SQLITE_DIR}/sqlite3.c)
target_include_directories(tarvik_sqlite3 SYSTEM PUBLIC ${TARVIK_SQLITE_DIR})
# Serialized threading as Debian builds it (the journal opens with SQLITE_OPEN_FULLMUTEX); no
# extension loading, which the service has no use for. The rest as SQLite ships it.
target_compile_definitions(tarvik_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
# The amalgamation is not ours to fix: its warnings are left out of the build's -Werror.
target_compile_options(tarvik_sqlite3 PRIVATE -w)
