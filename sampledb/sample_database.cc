// The sample database generator (see sample_database.h).
#include "sampledb/sample_database.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "appdb/records.h"
#include "appdb/schema.h"
#include "engine/dos_file.h"
#include "engine/le.h"
#include "engine/record_store.h"
#include "engine/store_format.h"
#include "sampledb/data_file_writer.h"
#include "varrec/section_layout.h"

namespace sampledb {
namespace {

using namespace appdb;

// A fixed sequence of pseudo-random numbers (the same on every machine).
class Picker {
 public:
  // The odd multiplier spreads nearby seeds apart, and the + 1 turns seed 0 into state 1. A state
  // of 0 would stay 0 through every step of Next.
  explicit Picker(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    // Each shift-and-xor step can be undone, so a nonzero state never becomes zero. The three
    // shift widths and their order define the sequence, so changing one changes everything the
    // generator writes.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // n must not be 0, as it is the divisor; the result lies in 0 to n - 1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Uses up one number whether the answer is yes or no, so adding or removing a call shifts every
  // later choice from the same Picker.
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// Pick chooses from these lists by remainder of their length, so adding or removing an entry
// changes what a given seed produces.
constexpr std::string_view kFirstNames[] = {
    "James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda",
    "David", "Elizabeth", "William", "Barbara", "Richard", "Susan", "Joseph", "Jessica",
    "Thomas", "Sarah", "Charles", "Karen", "Anna", "Peter", "Maria", "Hans", "Ingrid",
    "Pierre", "Sophie", "Luca", "Giulia", "Jan", "Eva", "Lars", "Karin", "Ahmed", "Fatima"};
constexpr std::string_view kLastNames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
    "Rodriguez", "Martinez", "Hernandez", "Lopez", "Wilson", "Anderson", "Taylor", "Moore",
    "Jackson", "Martin", "Lee", "Thompson", "White", "Harris", "Clark", "Lewis", "Walker",
    "Mueller", "Schmidt", "Schneider", "Fischer", "Weber", "Dubois", "Moreau", "Rossi",
    "Russo", "de Vries", "Jansen", "Nielsen", "Hansen", "Novak", "Kowalski", "O'Brien"};
constexpr std::string_view kStreets[] = {"High Street", "Station Road", "Main Street",
                                         "Church Lane", "Park Avenue", "Mill Road",
                                         "Victoria Road", "Green Lane", "King Street"};
constexpr std::string_view kCities[] = {"London", "Leeds", "Bristol", "York", "Bath",
                                        "Oxford", "Cambridge", "Norwich", "Exeter"};
constexpr std::string_view kActions[] = {
    "Phone call", "Visit", "Letter sent", "Quote sent", "Order taken", "Complaint",
    "Meeting", "Fax received", "Repair booked", "Invoice query", "Demonstration",
    "Follow-up call", "Delivery arranged", "Payment received", "Service visit"};
constexpr std::string_view kTopics[] = {
    "about the new price list", "regarding the last delivery", "on the service contract",
    "for the spring catalogue", "about a late payment", "on the warranty claim",
    "regarding spare parts", "about the annual review", "for an extra terminal"};
constexpr std::string_view kNoteWords[] = {
    "customer", "asked", "for", "a", "new", "quote", "and", "the", "delivery", "date",
    "was", "confirmed", "by", "phone", "will", "call", "back", "next", "week", "about",
    "order", "invoice", "sent", "again", "to", "accounts", "department", "please", "check",
    "stock", "levels", "before", "promising", "anything", "discount", "agreed", "manager"};

// N is deduced from the array, so the index always stays within the list, whatever its length.
template <size_t N>
std::string_view Pick(Picker& pick, const std::string_view (&list)[N]) {
  return list[pick.Below(N)];
}

// Text into a blank-padded field of width characters.
void PutText(uint8_t* at, uint32_t width, std::string_view text) {
  // The whole field is blanked first, so a short text leaves no old bytes behind it. A text longer
  // than width is cut, and no terminating zero is written.
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min<size_t>(width, text.size()));
}

// Digits of value, width of them, zero-padded.
void PutDigits(uint8_t* at, uint32_t width, uint64_t value) {
  // Works from the last digit to the first. Digits that do not fit are dropped from the left:
  // 12345 in a field of 4 becomes "2345".
  for (uint32_t i = width; i > 0; --i) {
    at[i - 1] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

constexpr char kBase36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The count of different six-character numbers over the 36 signs, 2,176,782,336.
constexpr uint64_t kBase36Numbers = 36ull * 36 * 36 * 36 * 36 * 36;

// The number of customer i: distinct for distinct i, in a scattered order;
// six digits while the database has at most a million customers.
void PutCustomerNumber(uint8_t* at, uint64_t i, int64_t customers) {
  if (customers <= 1000000) {
    // 7919 shares no factor with 1000000, so the remainders do not repeat for i below a million.
    // Customer 0 gets 104729, customer 1 gets 112648, and customer 200 wraps round from 1688529 to
    // 688529.
    PutDigits(at, kCustomerNumberWidth, (i * 7919 + 104729) % 1000000);
    return;
  }
  // 1000003 is divisible by neither 2 nor 3, so it shares no factor with a power of 36 and the
  // values stay distinct. Customer 0 gives 7777, which is 6 * 1296 + 0 * 36 + 1 and so ends in
  // "601", with zeros before it.
  uint64_t v = (i * 1000003 + 7777) % kBase36Numbers;
  for (uint32_t k = kCustomerNumberWidth; k > 0; --k) {
    at[k - 1] = static_cast<uint8_t>(kBase36[v % 36]);
    v /= 36;
  }
}

// Where the sample puts its own contents in the bytes of a record that the
// programs do not interpret (appdb/records.h): a customer's contact date
// (6 digits), a blank and its balance (8 digits) after key 3; its address,
// city and topic after key 4; an activity's initials and number after its
// text.
constexpr uint32_t kContactDateOffset = kCustomerKey3Offset + kCustomerKey3Width;
constexpr uint32_t kContactDateWidth = 6;
// The + 1 leaves one byte between date and balance, which keeps the blank FillCustomer puts over
// the whole record.
constexpr uint32_t kBalanceOffset = kContactDateOffset + kContactDateWidth + 1;
constexpr uint32_t kBalanceWidth = 8;
// The balance must end before key 4 begins, or writing the name would overwrite its last digits.
static_assert(kBalanceOffset + kBalanceWidth <= kCustomerKey4Offset);
constexpr uint32_t kAddressOffset = kCustomerKey4Offset + kCustomerKey4Width;
constexpr uint32_t kAddressWidth = 40;
constexpr uint32_t kCityOffset = kAddressOffset + kAddressWidth;
constexpr uint32_t kCityWidth = 30;
constexpr uint32_t kTopicOffset = kCityOffset + kCityWidth;
constexpr uint32_t kTopicWidth = 60;
static_assert(kTopicOffset + kTopicWidth <= kCustomerRecordSize);
constexpr uint32_t kActivityInitialsOffset = kActivityTextOffset + kActivityTextWidth;
constexpr uint32_t kActivityInitialsWidth = 10;
// The initials must end before the stored note length, since WriteActivities writes both into the
// same record head.
static_assert(kActivityInitialsOffset + kActivityInitialsWidth <= kActivityNoteLengthOffset);

void FillCustomer(uint8_t* r, Picker& pick, uint64_t i, int64_t customers) {
  // Blanks go over the whole record first, so bytes that no field below fills hold blanks; only
  // the status bytes are then set to zero.
  std::memset(r, ' ', kCustomerRecordSize);
  std::memset(r + kRecordStatusOffset, 0, kRecordStatusWidth);
  // The number depends on i alone and uses no random number. WriteCustomers may replace it
  // afterwards with an earlier customer's.
  PutCustomerNumber(r + kCustomerNumberOffset, i, customers);
  // Key 2, a phone number; key 3, a post code.
  r[kCustomerKey2Offset] = '0';
  PutDigits(r + kCustomerKey2Offset + 1, kCustomerKey2Width - 1, pick.Next() % 1000000000);
  // The post code takes eight bytes, in the form "AB12 3CD".
  uint8_t* post = r + kCustomerKey3Offset;
  post[0] = static_cast<uint8_t>('A' + pick.Below(26));
  post[1] = static_cast<uint8_t>('A' + pick.Below(26));
  PutDigits(post + 2, 2, pick.Below(100));
  post[4] = ' ';
  PutDigits(post + 5, 1, pick.Below(10));
  post[6] = static_cast<uint8_t>('A' + pick.Below(26));
  post[7] = static_cast<uint8_t>('A' + pick.Below(26));
  // The not-interpreted bytes after key 3: a contact date and a balance.
  PutDigits(r + kContactDateOffset, kContactDateWidth, 900101 + pick.Below(91231));
  // The value has at most seven digits, so the eight-digit field always begins with a zero:
  // 9999999 is stored as "09999999".
  PutDigits(r + kBalanceOffset, kBalanceWidth, pick.Below(10000000));
  // Key 4: the name, sometimes in capitals or with a leading blank.
  std::string name = std::string(Pick(pick, kFirstNames)) + " " +
                     std::string(Pick(pick, kLastNames));
  if (pick.OneIn(20)) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (pick.OneIn(30)) name = " " + name;
  PutText(r + kCustomerKey4Offset, kCustomerKey4Width, name);
  // The address and notes.
  std::string address = std::to_string(1 + pick.Below(200)) + " " +
                        std::string(Pick(pick, kStreets));
  PutText(r + kAddressOffset, kAddressWidth, address);
  PutText(r + kCityOffset, kCityWidth, Pick(pick, kCities));
  PutText(r + kTopicOffset, kTopicWidth, Pick(pick, kTopics));
}

// Sections of an activity: most one, many two to four, some up to twenty.
uint32_t SectionsOfActivity(Picker& pick) {
  // Out of 100 values, 0 to 54 give one section, 55 to 89 give 2 to 4, and 90 to 99 give 5 to 20.
  // That averages about 2.85 sections an activity, which sets the size of the activity file.
  const uint32_t r = pick.Below(100);
  if (r < 55) return 1;
  if (r < 90) return 2 + pick.Below(3);
  return 5 + pick.Below(16);
}

// A note length whose record fills exactly `sections` sections.
uint32_t NoteLengthFor(Picker& pick, uint32_t sections) {
  constexpr uint32_t head = varrec::HeadRoom(kActivitySectionLength);
  constexpr uint32_t room = varrec::ContinuationRoom(kActivitySectionLength);
  // The shortest record needing this many sections is one byte longer than the fullest record of
  // one section fewer. For 3 sections the total runs from head + room + 1 to head + 2 * room. A
  // single section starts at the bare activity head, with an empty note.
  const uint32_t lowest = sections == 1 ? kActivityHeadSize : head + (sections - 2) * room + 1;
  const uint32_t highest = std::min(head + (sections - 1) * room, kActivityMaxRecordSize);
  // The range is counted in whole-record bytes, so the fixed head is taken off to leave the note's
  // length. The arithmetic is unsigned and needs lowest to be no greater than highest, so the
  // record size limit must leave room for 20 sections.
  return lowest + pick.Below(highest - lowest + 1) - kActivityHeadSize;
}

void FillNote(uint8_t* at, uint32_t n, Picker& pick) {
  uint32_t done = 0;
  // Fills exactly n bytes, cutting the last word where needed; with n of 0 nothing is written.
  while (done < n) {
    std::string_view w = Pick(pick, kNoteWords);
    const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(w.size()), n - done);
    std::memcpy(at + done, w.data(), take);
    done += take;
    if (done < n) at[done++] = pick.OneIn(12) ? '\r' : ' ';
    // When done is still below n here, the byte before it is the separator just written. A
    // carriage return gets its line feed only if a byte is left for it.
    if (done < n && at[done - 1] == '\r') at[done++] = '\n';
  }
}

bool WriteCustomers(const Options& o, Summary* summary, std::vector<uint8_t>* numbers,
                    std::string* error) {
  DataFileWriter out(engine::ForceExtension(kCustomerStoreName, engine::kDataExtension), kCustomerRecordLength);
  if (!out.Open(error)) return false;
  // One Picker serves all customers in turn, so each record depends on the choices made for those
  // before it.
  Picker pick(o.seed);
  int32_t freeHead = -1, freeCount = 0;
  bool ok = true;
  // Customer i's number is kept at i * kCustomerNumberWidth, both for the repeats below and for
  // WriteActivities, which takes its customers from here.
  numbers->resize(static_cast<size_t>(o.customers) * kCustomerNumberWidth);
  for (int64_t i = 0; i < o.customers; ++i) {
    uint8_t* r = out.Slot(error, &ok);
    if (!ok) return false;
    FillCustomer(r, pick, static_cast<uint64_t>(i), o.customers);
    uint8_t* number = numbers->data() + i * kCustomerNumberWidth;
    // The test on i comes first, so customers 0 to 100 use no random number here, and the
    // remainder below is never taken by 0.
    if (i > 100 && pick.OneIn(100)) {
      // An earlier customer's number, as a double entry leaves it.
      const uint64_t earlier = pick.Next() % static_cast<uint64_t>(i);
      std::memcpy(r + kCustomerNumberOffset, numbers->data() + earlier * kCustomerNumberWidth,
                  kCustomerNumberWidth);
      ++summary->duplicateCustomers;
    }
    // Stored after the possible replacement, so the list matches what the record holds and a
    // repeated number can itself be repeated again.
    std::memcpy(number, r + kCustomerNumberOffset, kCustomerNumberWidth);
    if (pick.OneIn(500)) {
      // A customer deleted by the application: the slot is on the free chain.
      engine::PutI32(r, freeHead);
      freeHead = static_cast<int32_t>(i + 1);
      ++freeCount;
    }
  }
  // The head and length of the free chain are known only after the last customer, which is why the
  // header is written at the end.
  if (!out.Finish(freeHead, freeCount, kCustomerKeyCount, error)) return false;
  summary->customers = out.slots();
  summary->freedCustomers = freeCount;
  summary->customerBytes = out.bytes();
  return true;
}

bool WriteActivities(const Options& o, Summary* summary, const std::vector<uint8_t>& numbers,
                     std::string* error) {
  DataFileWriter out(engine::ForceExtension(kActivityStoreName, engine::kDataExtension), kActivitySectionLength);
  if (!out.Open(error)) return false;
  // A seed of its own keeps the activities' choices independent of how many numbers WriteCustomers
  // used.
  Picker pick(o.seed + 1000);
  // Rounds down, so a database of one customer gets no activities and the file holds just its
  // header.
  const int64_t count = o.customers / 2;
  // One buffer serves all activities. Only the head is blanked each time; the note is overwritten
  // for its full length, and PutChain is told where the record ends.
  std::vector<uint8_t> record(kActivityMaxRecordSize);
  std::vector<uint8_t> keys(static_cast<size_t>(std::max<int64_t>(count, 1)) * kActivityKeyWidth);
  bool ok = true;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t sections = SectionsOfActivity(pick);
    const uint32_t note = NoteLengthFor(pick, sections);
    const uint32_t length = kActivityHeadSize + note;
    uint8_t* r = record.data();
    std::memset(r, ' ', kActivityHeadSize);
    std::memset(r + kRecordStatusOffset, 0, kRecordStatusWidth);
    uint8_t* key = r + kActivityKeyOffset;
    const uint64_t customer = pick.Next() % static_cast<uint64_t>(o.customers);
    std::memcpy(key, numbers.data() + customer * kCustomerNumberWidth, kCustomerNumberWidth);
    PutDigits(r + kActivityYearOffset, 2, 90 + pick.Below(10));
    PutDigits(r + kActivityMonthOffset, 2, 1 + pick.Below(12));
    // Days stop at 28, so the date exists in every month.
    PutDigits(r + kActivityDayOffset, 2, 1 + pick.Below(28));
    // The rest of the key: a running number of the day's activities.
    PutDigits(r + kActivityKeyRestOffset, kActivityKeyRestWidth, i % 10000);
    if (i > 100 && pick.OneIn(200)) {
      const uint64_t earlier = pick.Next() % static_cast<uint64_t>(i);
      // The whole key is copied, customer number and date included, so the repeat belongs to the
      // earlier activity's customer.
      std::memcpy(key, keys.data() + earlier * kActivityKeyWidth, kActivityKeyWidth);
      ++summary->duplicateActivities;
    }
    std::memcpy(keys.data() + i * kActivityKeyWidth, key, kActivityKeyWidth);
    const std::string text = std::string(Pick(pick, kActions)) + " " +
                             std::string(Pick(pick, kTopics));
    PutText(r + kActivityTextOffset, kActivityTextWidth, text);
    PutText(r + kActivityInitialsOffset, kActivityInitialsWidth, std::string(Pick(pick, kFirstNames).substr(0, 2)) + " " +
                            std::to_string(800 + pick.Below(1000)));
    // The length is stored in 16 bits, so the record size limit must keep every note below 65536.
    engine::PutU16(r + kActivityNoteLengthOffset, static_cast<uint16_t>(note));
    FillNote(r + kActivityNoteOffset, note, pick);
    if (pick.OneIn(1000)) {
      // A chain that cannot be read: the head links to itself, or past the
      // end of the file.
      uint8_t* slot = out.Slot(error, &ok);
      if (!ok) return false;
      // Slot has already moved next() on, so the slot just handed out is one before it.
      const int32_t self = out.next() - 1;
      std::memcpy(slot, r, varrec::HeadRoom(kActivitySectionLength));
      // The count is a valid full head, which leaves the link as the only thing wrong with the
      // section.
      varrec::SetSectionCount(slot, kActivitySectionLength,
                              static_cast<uint16_t>(varrec::HeadRoom(kActivitySectionLength)));
      varrec::SetSectionNext(slot, kActivitySectionLength,
                             pick.OneIn(2) ? self : 0x7FFFFFF0);
      ++summary->unreadableActivities;
      // Such an activity takes one slot however many sections were chosen for it. Its key is
      // already in keys, so a later activity may repeat it.
      continue;
    }
    if (!PutChain(out, r, length, error)) return false;
  }
  // No activity is freed, so the free chain is empty: head -1, count 0.
  if (!out.Finish(-1, 0, kActivityKeyCount, error)) return false;
  summary->activities = count;
  summary->sections = out.slots();
  summary->activityBytes = out.bytes();
  return true;
}

}  // namespace

bool MakeSampleDatabase(const Options& options, Summary* summary, std::string* error) {
  *summary = Summary{};
  // The lower limit also protects WriteActivities, which takes a remainder by the number of
  // customers.
  if (options.customers < 1 || options.customers > kMostCustomers) {
    *error = "the number of customers must be from 1 to " + std::to_string(kMostCustomers);
    return false;
  }
  // Both stores' files through the engine, the data files then replaced.
  if (!CreateDatabases(kCustomerStoreName, kActivityStoreName)) {
    *error = "the database files exist already or cannot be created";
    return false;
  }
  std::vector<uint8_t> numbers;
  // The customers must come first, since they fill numbers. If they fail, the activities are not
  // attempted.
  return WriteCustomers(options, summary, &numbers, error) &&
         WriteActivities(options, summary, numbers, error);
}

}  // namespace sampledb
