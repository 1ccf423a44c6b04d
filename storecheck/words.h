// How reports write numbers and keys: counts with thousands separators
// ("1,000,000"), a key in quotes with bytes outside printable ASCII as
// \xNN (so that every report is plain ASCII), and "1 problem" / "3 problems".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace storecheck {

std::string Thousands(int64_t n);
std::string Quoted(std::string_view key);
std::string Counted(int64_t n, std::string_view one, std::string_view many);

}  // namespace storecheck
