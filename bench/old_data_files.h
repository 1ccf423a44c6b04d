// Old data files for the benchmarks, written in the current directory as
// the application leaves them (marked not closed, no index file): customers
// with numbers of six digits and key fields of few distinct values, and
// activities of mixed lengths (most of one section, some of a few, a few of
// twenty), each record's head followed by its continuations.
#pragma once

#include <cstdint>

namespace bench {

// CUSTDB._DA with count customers. With distinctNumbers every number is
// different (six digits up to 1,000,000 customers, six letters and digits
// beyond); otherwise numbers repeat, as the
// rebuild's duplicate handling is measured with them.
void WriteOldCustomers(int count, bool distinctNumbers);
// ACTDB._DA with count activities; answers the number of sections.
int64_t WriteOldActivities(int count);

}  // namespace bench
