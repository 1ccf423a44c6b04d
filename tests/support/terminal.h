// Programs on a pseudo-terminal for tests: a built program started with the
// slave side as its controlling terminal and standard streams, and the
// master side read until a text appears.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// Starts program (no arguments) in a forked child on the pseudo-terminal
// whose sides are master and slave, in dir when one is given. The parent
// keeps both sides open. Answers the child's process id (-1: no fork).
pid_t StartOnTerminal(const std::string& program, int master, int slave,
                      const std::string& dir = {});
// The same with arguments after the program's name.
pid_t StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                      int master, int slave, const std::string& dir);

// What the terminal showed without the status lines a program drew on it and
// erased (ESC [ K <text> ESC [ n D, and ESC [ K), so that the rest compares
// with what the program wrote to standard output.
std::string WithoutStatusLines(const std::string& shown);

// Reads the master side until marker appeared in everything read so far
// (seen). The poll limit only keeps a broken program from hanging the test.
bool ReadUntil(int master, std::string& seen, const std::string& marker);

// Waits until the program has its terminal (the slave side) in key mode,
// line input and echo off, as while it waits for a key: a key written
// before that would be echoed by the terminal. False after a safety limit.
bool WaitForKeyMode(int slave);

// What waits unread in the terminal's input queue (what the shell would
// read next), also a line not yet ended; the queue's mode is put back.
std::string PendingInput(int slave);

}  // namespace test_support
