// The built programs that tests run, in the build tree (CORVANE_BINARY_DIR,
// which every test program is compiled with).
#pragma once

namespace test_support {

inline constexpr const char* kRekeyPath = CORVANE_BINARY_DIR "/rekey/rekey";
inline constexpr const char* kDbmakePath = CORVANE_BINARY_DIR "/dbmake/dbmake";
inline constexpr const char* kDbcheckPath = CORVANE_BINARY_DIR "/dbcheck/dbcheck";
inline constexpr const char* kDbexportPath = CORVANE_BINARY_DIR "/dbexport/dbexport";
inline constexpr const char* kDbimportPath = CORVANE_BINARY_DIR "/dbimport/dbimport";
inline constexpr const char* kSampledbPath = CORVANE_BINARY_DIR "/sampledb/sampledb";

}  // namespace test_support
