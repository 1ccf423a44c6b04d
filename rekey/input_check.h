// rekey's look at its input before it touches anything (the rule is in
// appdb/rebuild_input.h): a data file that is missing or not recognised as
// one of its store refuses the run with a line on standard error per file
// and exit code 2, nothing created, changed or deleted, unless --force is
// given (then each such file is named and the run goes on as asked). A
// store whose earlier rebuild was interrupted (its D._SA is there) is named
// before the question: the run resumes that rebuild.
#pragma once

#include <string>
#include <vector>

namespace rekey {

constexpr int kExitInputNotRecognised = 2;

// Looks at both stores' inputs in the current directory; ends the program
// with kExitInputNotRecognised when one is not recognised and --force is
// not given. Returns the lines to show before the question (the
// rebuilds that will be resumed, the files --force lets through).
std::vector<std::string> RefuseUnrecognisedInput();

}  // namespace rekey
