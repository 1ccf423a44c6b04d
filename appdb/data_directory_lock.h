// The lock a program holds on its data directory (the current directory)
// for its whole run, so that two programs never work on the same database
// files at once. A program that changes database files takes it exclusive,
// a read-only one shared; it is taken before anything opens a database
// file. When another program holds it, the program refuses at once: one
// line on standard error and exit code kExitDirectoryInUse, with nothing
// touched and nothing on standard output.
#pragma once

#include <string>
#include <string_view>

#include "platform/directory_lock.h"

namespace appdb {

// The exit code of a program refused because another one holds its data
// directory (or because the directory cannot be locked).
constexpr int kExitDirectoryInUse = 252;

// Takes the lock of directory (the current one by default) in mode, held
// until the program ends. On refusal writes "<program>: the data directory is in use by
// another program; nothing was touched" (or, when the directory cannot be
// locked at all, "<program>: the data directory cannot be locked (DOS
// error N); nothing was touched") on standard error and ends the program
// with refusedExitCode: kExitDirectoryInUse for the programs that change
// or export the databases, 2 for dbcheck (whose codes are 0, 1 and 2).
void LockDataDirectory(std::string_view program, platform::DirectoryLock::Mode mode,
                       const std::string& directory = ".",
                       int refusedExitCode = kExitDirectoryInUse);

// Why a lock was refused, from the answer of DirectoryLock::Acquire: "the
// data directory is in use by another program" or "the data directory
// cannot be locked (DOS error N)".
std::string DirectoryLockRefusal(int rc);

}  // namespace appdb
