/*
 * Keeps a console's cells in one row-major vector of rows × columns entries, addressed 1-based, so
 * the cell at (r, c) sits at index (r - 1) * columns + (c - 1). Read clips its place, while the
 * private At does not, so Resize, Write and Scroll each keep their places inside the grid before
 * calling it. Write and Scroll take their place or rectangle by reference and hand back where
 * writing stopped or the rectangle as clipped.
 */
#include "platform/cell_grid.h"

#include <algorithm>

namespace vur {

// Negative sizes become 0, which gives an empty grid; the cell count is multiplied in size_t.
CellGrid::CellGrid(int16_t rows, int16_t columns)
    : rows_(std::max<int16_t>(rows, 0)),
      columns_(std::max<int16_t>(columns, 0)),
      cells_(std::size_t(rows_) * std::size_t(columns_)) {}

// Builds the new grid and copies the overlapping top-left block cell by cell, e.g. 25×80 to 30×60
// keeps rows 1–25 and columns 1–60; every other cell starts as a default Cell.
void CellGrid::Resize(int16_t rows, int16_t columns) {
  CellGrid resized(rows, columns);
  for (int16_t r = 1; r <= std::min(rows_, resized.rows_); ++r)
    for (int16_t c = 1; c <= std::min(columns_, resized.columns_); ++c) resized.At(r, c) = At(r, c);
  *this = std::move(resized);
}

Cell CellGrid::Read(int16_t row, int16_t column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return Cell{};
  return cells_[std::size_t(row - 1) * std::size_t(columns_) + std::size_t(column - 1)];
}

void CellGrid::Fill(Cell cell) {
  std::fill(cells_.begin(), cells_.end(), cell);
}

void CellGrid::Write(int16_t& row, int16_t& column, std::string_view bytes, uint8_t attribute,
                     const std::function<void(int16_t, int16_t)>& written) {
  // A grid with a zero dimension writes nothing and leaves row and column as given.
  if (cells_.empty()) return;
  for (char c : bytes) {
    // A place outside the grid writes nothing more.
    if (row < 1 || row > rows_ || column < 1 || column > columns_) break;
    At(row, column) = Cell{uint8_t(c), attribute};
    if (written) written(row, column);
    // Past the last column the place wraps to column 1 of the next row; on the last row it stays
    // on the last column and the remaining bytes are dropped.
    if (++column > columns_) {
      if (row == rows_) {
        column = columns_;
        break;
      }
      column = 1;
      ++row;
    }
  }
}

bool CellGrid::Scroll(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right, int16_t lines,
                      Cell blank) {
  top = std::max<int16_t>(top, 1);
  left = std::max<int16_t>(left, 1);
  bottom = std::min(bottom, rows_);
  right = std::min(right, columns_);
  if (top > bottom || left > right || lines == 0) return false;
  // Row `to` takes row `from`'s cells, or blanks when `from` lies outside.
  auto moveRow = [&](int from, int to) {
    for (int c = left; c <= right; ++c)
      At(int16_t(to), int16_t(c)) =
          from >= top && from <= bottom ? At(int16_t(from), int16_t(c)) : blank;
  };
  if (lines > 0) {
    for (int r = top; r <= bottom; ++r) moveRow(r + lines, r);
  } else {
    for (int r = bottom; r >= top; --r) moveRow(r + lines, r);
  }
  return true;
}

}  // namespace vur
