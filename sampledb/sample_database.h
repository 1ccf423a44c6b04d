// The sample database generator: a realistic customer database and activity
// database of any size, with some of the damage rekey repairs, for
// newcomers, demonstrations and the benchmarks.
//
// What it writes (the same for the same options, byte for byte):
//   - customers in the customer record layout (appdb/records.h): numbers of
//     six digits (six digits and capitals above 1,000,000 customers) in a
//     scattered order, a phone number as key 2, a post code as key 3, a name
//     as key 4, the rest an address and notes;
//   - half as many activities, each of 1 to 20 sections (most of one or a
//     few), of customers of the database, with dates, a text and a note;
//   - damage: about one customer in a hundred repeats an earlier customer's
//     number, one activity in two hundred an earlier activity's key, one in
//     a thousand has a section chain that cannot be read (a link to itself
//     or past the end of the file), one customer slot in five hundred is
//     freed, and both data files are marked not closed, as an application
//     that stopped without closing them leaves them.
// The data files are written directly, slot by slot, in the data-file
// format; the index files are created empty through the engine (rekey
// rebuilds every index from the data files).
#pragma once

#include <cstdint>
#include <string>

namespace sampledb {

struct Options {
  int64_t customers = 100000;
  uint32_t seed = 1;
};

struct Summary {
  int64_t customers = 0;  // slots of CUSTDB._DA after its header, freed ones included
  int64_t freedCustomers = 0;
  int64_t duplicateCustomers = 0;  // customers whose number an earlier one has
  int64_t activities = 0;          // activity records, unreadable ones included
  int64_t duplicateActivities = 0;
  int64_t unreadableActivities = 0;
  int64_t sections = 0;  // slots of ACTDB._DA after its header
  uint64_t customerBytes = 0;
  uint64_t activityBytes = 0;
};

// The most customers: the activity data file stays below the format's
// 4 GiB limit.
constexpr int64_t kMostCustomers = 4500000;

// Writes CUSTDB and ACTDB into the current directory, which must hold
// neither; the engine must be started (appdb::DatabaseStartUp). False, with
// a reason, on failure.
bool MakeSampleDatabase(const Options& options, Summary* summary, std::string* error);

}  // namespace sampledb
