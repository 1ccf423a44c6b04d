// A terminal screen for tests: the bytes a program wrote to a
// pseudo-terminal, played on a grid of rows and columns as a VT100-style
// terminal shows them, so that a test sees what the operator saw (a frame)
// and what state the program left the terminal in. It knows what the
// programs write: printable text with the wrap at the last column, CR, LF,
// BS and TAB; ESC 7 and ESC 8 (save and restore the cursor); and the CSI
// sequences A B C D G H f (cursor), J K (erase), r (scroll region), m
// (ignored), ? 25 h/l (cursor shown) and ? 1049 h/l (alternate screen).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class Screen {
 public:
  Screen(int rows, int columns);

  void Feed(std::string_view bytes);

  // The rows as shown, trailing blanks removed.
  std::vector<std::string> Rows() const;
  std::string Row(int row) const;  // 0-based
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  // The scroll region, 0-based and inclusive; the whole screen when none.
  int regionTop() const { return top_; }
  int regionBottom() const { return bottom_; }
  bool cursorShown() const { return cursorShown_; }
  bool alternate() const { return alternate_; }

 private:
  void Put(char c);
  void LineFeed();
  void ScrollUp();
  void Csi(std::string_view params, char final);
  void ClearRow(int row, int from, int to);

  int rows_;
  int columns_;
  std::vector<std::string> cells_;
  std::vector<std::string> mainCells_;  // the main screen while the alternate one is shown
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  int top_ = 0;
  int bottom_;
  int savedRow_ = 0;
  int savedColumn_ = 0;
  bool cursorShown_ = true;
  bool alternate_ = false;
  std::string escape_;  // an escape sequence being read
};

}  // namespace test_support
