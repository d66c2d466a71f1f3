// The cells of a console held in memory: every place's character and
// attribute, so that a cell can always be read back, whatever the screen
// behind it can report. Both consoles keep their screen in one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace vur {

class CellGrid {
 public:
  CellGrid(int16_t rows, int16_t columns);

  int16_t Rows() const { return rows_; }
  int16_t Columns() const { return columns_; }
  bool Empty() const { return cells_.empty(); }

  // A new size; the cells of the top left part that both sizes share stay.
  void Resize(int16_t rows, int16_t columns);
  // The cell at a 1-based place; a blank outside the grid.
  Cell Read(int16_t row, int16_t column) const;
  void Fill(Cell cell);

  // Writes bytes from (row, column) on, wrapping to the next row, and leaves
  // the place after the last cell written; at the end of the last row the
  // writing stops. `written` is told of every cell that changed.
  void Write(int16_t& row, int16_t& column, std::string_view bytes, uint8_t attribute,
             const std::function<void(int16_t, int16_t)>& written = {});

  // Moves the rectangle's rows up by `lines` (down when negative), filling
  // the uncovered rows with `blank`. The rectangle is clipped to the grid and
  // given back as clipped; false when nothing was moved.
  bool Scroll(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right, int16_t lines,
              Cell blank);

 private:
  Cell& At(int16_t row, int16_t column) {
    return cells_[std::size_t(row - 1) * std::size_t(columns_) + std::size_t(column - 1)];
  }

  int16_t rows_, columns_;
  std::vector<Cell> cells_;
};

}  // namespace vur
