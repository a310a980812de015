#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Board coordinates, flat cell order and the cat level encoding shared by every play component.
// Cells of a W × H board sit at even points (0, 2, …, W − 2) × (0, 2, …, H − 2); walked with x outer
// and y inner, cell (x, y) has flat index (x/2)·(H/2) + y/2.
namespace game {

/// A W × H array indexed [x, y] by board coordinates; only even indices are used.
template <typename T> class CellGrid {
public:
    CellGrid() = default;
    CellGrid(int width, int height)
        : m_width(width), m_height(height), m_cells(static_cast<std::size_t>(width * height)) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    T& at(int x, int y) { return m_cells[index(x, y)]; }
    const T& at(int x, int y) const { return m_cells[index(x, y)]; }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(x * m_height + y); }
    int m_width = 0;
    int m_height = 0;
    std::vector<T> m_cells;
};

/// Visits every cell (x, y) of a width × height board in flat cell order.
template <typename Visit> void forEachCell(int width, int height, Visit visit) {
    for (int x = 0; x < width; x += 2) {
        for (int y = 0; y < height; y += 2) {
            visit(x, y);
        }
    }
}

/// A text read as a plain decimal integer; 0 when it is not one.
int parseDecimal(std::string_view text);

/// The save entry of a cell holding an object with this tag: a level tag t gives t − 1 (t when not
/// positive); any other tag gives "0" (a gift box is saved as its gift cat, `savedEntryOf`).
std::string savedEntryForTag(std::string_view tag);

/// A coordinate rounded away from zero (1.2 → 2, −0.8 → −1, 4.0 → 4).
int ConvertInt(float value);
/// ConvertInt with negative results taken as 0, as every cell lookup uses it.
int cellCoordinate(float value);

} // namespace game
