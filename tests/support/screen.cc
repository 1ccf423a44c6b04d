// The terminal screen for tests (see screen.h).
#include "tests/support/screen.h"

#include <algorithm>
#include <cstdlib>

namespace test_support {

Screen::Screen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(rows, std::string(columns, ' ')), bottom_(rows - 1) {}

// A non-empty escape_ means a sequence is under way. It outlives the call, so a sequence split
// between two reads of the terminal is still recognised.
void Screen::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!escape_.empty()) {
      escape_ += c;
      if (escape_.size() == 2 && c != '[') {
        if (c == '7') {
          savedRow_ = row_;
          savedColumn_ = column_;
        } else if (c == '8') {
          row_ = savedRow_;
          column_ = savedColumn_;
          pendingWrap_ = false;
        }
        escape_.clear();
      } else if (escape_.size() > 2 && c >= 0x40 && c <= 0x7e) {
        // The '[' itself lies in the range of final bytes, hence the size test above. For ESC [ 2
        // ; 5 H the size is 6, so the parameters are the 3 characters "2;5" and the final is H.
        Csi(std::string_view(escape_).substr(2, escape_.size() - 3), c);
        escape_.clear();
      }
      continue;
    }
    switch (c) {
      case '\x1b': escape_.assign(1, '\x1b'); break;
      case '\r': column_ = 0; pendingWrap_ = false; break;
      case '\n': LineFeed(); break;
      case '\b': if (column_ > 0) --column_; pendingWrap_ = false; break;
      // Stops stand at every eighth column: from column 3 to 8, from 8 to 16, but never past the
      // last column.
      case '\t': column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8); break;
      default:
        // Continuation bytes of UTF-8 take no cell of their own.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) break;
        if (static_cast<unsigned char>(c) >= 0x20) Put(c);
    }
  }
}

void Screen::Put(char c) {
  if (pendingWrap_) {
    column_ = 0;
    LineFeed();
  }
  cells_[row_][column_] = c;
  // The wrap is put off until the next printable character. On 80 columns the 80th character
  // leaves the cursor at column 79, and a CR and LF after it move down one row, not two.
  if (column_ == columns_ - 1) {
    pendingWrap_ = true;
  } else {
    ++column_;
  }
}

void Screen::LineFeed() {
  pendingWrap_ = false;
  // Only the bottom row of the region scrolls; a cursor below the region stops at the last row of
  // the screen.
  if (row_ == bottom_) {
    ScrollUp();
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void Screen::ScrollUp() {
  // With a region of rows 1 to 3, erasing row 1 moves all rows below it up; the blank put in at
  // index 3 pushes row 4 and the rest back to their places.
  cells_.erase(cells_.begin() + top_);
  cells_.insert(cells_.begin() + bottom_, std::string(columns_, ' '));
}

void Screen::ClearRow(int row, int from, int to) {
  for (int i = from; i < to && i < columns_; ++i) cells_[row][i] = ' ';
}

void Screen::Csi(std::string_view params, char final) {
  const bool privateMode = !params.empty() && params[0] == '?';
  if (privateMode) params.remove_prefix(1);
  std::vector<int> n;
  std::string number;
  // The added ';' ends the last number too, so "2;5" gives 2 and 5, and an empty string gives a
  // single 0: n[0] always exists.
  for (const char c : std::string(params) + ";") {
    if (c == ';') {
      n.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
      number.clear();
    } else {
      number += c;
    }
  }
  // A parameter left out and one given as 0 both take the default.
  auto arg = [&n](size_t i, int otherwise) {
    return i < n.size() && n[i] > 0 ? n[i] : otherwise;
  };
  if (privateMode) {
    if (n[0] == 25) cursorShown_ = final == 'h';
    // A repeated switch to the same screen is ignored; a second "h" would otherwise overwrite the
    // saved main screen with the alternate one.
    if (n[0] == 1049 && (final == 'h') != alternate_) {
      alternate_ = final == 'h';
      if (alternate_) {
        savedRow_ = row_;
        savedColumn_ = column_;
        mainCells_ = cells_;
        cells_.assign(rows_, std::string(columns_, ' '));
      } else {
        cells_ = mainCells_;
        row_ = savedRow_;
        column_ = savedColumn_;
      }
    }
    return;
  }
  pendingWrap_ = false;
  switch (final) {
    // Up and down stop at the region's margin, unless the cursor is already beyond it; then the
    // edge of the screen is the limit. With a region from row 2, a long move up from row 4 ends at
    // 2, from row 1 at 0.
    case 'A': row_ = std::max(row_ >= top_ ? top_ : 0, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(row_ <= bottom_ ? bottom_ : rows_ - 1, row_ + arg(0, 1)); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + arg(0, 1)); break;
    case 'D': column_ = std::max(0, column_ - arg(0, 1)); break;
    case 'G': column_ = std::min(columns_, arg(0, 1)) - 1; break;
    case 'H':
    case 'f':
      // Positions arrive counted from 1 and are cut to the screen: "2;5" sets row 1, column 4, and
      // row 99 of 24 sets row 23.
      row_ = std::min(rows_, arg(0, 1)) - 1;
      column_ = std::min(columns_, arg(1, 1)) - 1;
      break;
    case 'J':
      if (arg(0, 0) == 2) {
        for (int r = 0; r < rows_; ++r) ClearRow(r, 0, columns_);
      } else {
        ClearRow(row_, column_, columns_);
        for (int r = row_ + 1; r < rows_; ++r) ClearRow(r, 0, columns_);
      }
      break;
    case 'K':
      if (arg(0, 0) == 2) ClearRow(row_, 0, columns_);
      else ClearRow(row_, column_, columns_);
      break;
    case 'r': {
      const int top = arg(0, 1) - 1;
      // Without parameters the region is the whole screen again. One of fewer than two rows leaves
      // the old region, but the cursor still goes home.
      const int bottom = std::min(rows_, arg(1, rows_)) - 1;
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
      }
      row_ = 0;
      column_ = 0;
      break;
    }
    default: break;  // m and the rest change nothing that is looked at
  }
}

std::string Screen::Row(int row) const {
  std::string text = cells_[row];
  // For a blank row the search returns npos, and adding 1 wraps it to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> Screen::Rows() const {
  std::vector<std::string> rows;
  for (int r = 0; r < rows_; ++r) rows.push_back(Row(r));
  return rows;
}

}  // namespace test_support
