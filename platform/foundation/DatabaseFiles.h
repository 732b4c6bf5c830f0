// The files of one SQLite database: the main file and those SQLite keeps beside it.
#pragma once

#include <string>

namespace pf::DatabaseFiles {

// Takes group and other access off the database at `path` and its journal, write-ahead log and
// shared-memory files. Called just after the database opens: SQLite creates the main file with
// the umask's mode and gives the files it adds later that file's mode. Paths that name no file
// (":memory:", "", "file:" URIs) are left alone.
void makePrivate(const std::string& path);

}  // namespace pf::DatabaseFiles
