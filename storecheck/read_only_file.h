// The read-only file of the checking programs (appdb/read_only_file.h),
// under the check's names.
#pragma once

#include "appdb/read_only_file.h"

namespace storecheck {

using appdb::PathExists;
using appdb::ReadOnlyFile;

}  // namespace storecheck
