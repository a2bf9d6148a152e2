// SPDX-License-Identifier: Apache-2.0
// The screen texts: every box line has its box's width in columns, begins
// and ends with the frame characters, and every name fits its slot.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ctlkey/ctlkey.h"
#include "ctlkey/texts.h"

namespace {

// Columns of a Big5 text on the DOS screen: one per byte, a double-byte
// character filling two; the line feed that ends a box line takes none.
std::size_t Columns(std::string_view line) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Plain char may be signed, which would make A2h negative and fail the checks below.
        const auto b = static_cast<uint8_t>(line[i]);
        if (b == '\n') continue;
        EXPECT_TRUE(b >= 0x20) << "control byte in a screen text";
        // The trail byte is skipped together with its lead byte because it can look like ASCII:
        // the vertical bar is A2h 78h, and 78h alone would count as a letter. "\xA2\x78" followed
        // by "ab" gives 2 + 1 + 1 = 4 columns.
        if (b >= 0x81 && b <= 0xFE) {
            EXPECT_LT(i + 1, line.size()) << "lead byte without its trail byte";
            ++i;
            n += 2;
        } else {
            ++n;
        }
    }
    return n;
}

const std::string_view TOP_LEFT = "\xA2\x7E", TOP_RIGHT = "\xA2\xA1", BOTTOM_LEFT = "\xA2\xA2",
                       BOTTOM_RIGHT = "\xA2\xA3", HORIZONTAL = "\xA2\x77", VERTICAL = "\xA2\x78", DOUBLE = "\xA2\xA4",
                       DOUBLE_LEFT = "\xA2\xA5", DOUBLE_RIGHT = "\xA2\xA7", SEPARATOR_LEFT = "\xA2\x75",
                       SEPARATOR_RIGHT = "\xA2\x74";

template <std::size_t N>
void ExpectBox(const char* name, const std::array<std::string_view, N>& rows, std::size_t width) {
    SCOPED_TRACE(name);
    // A box needs its top line, its bottom line and at least one row between them.
    ASSERT_GE(N, 3U);
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(Columns(row), width);
        // The right end is taken as the two bytes before the line feed, so a row without one must
        // stop the check here.
        ASSERT_TRUE(row.ends_with("\n"));
        const std::string_view left = row.substr(0, 2), right = row.substr(row.size() - 3, 2);
        if (i == 0) {
            EXPECT_EQ(left, TOP_LEFT);
            EXPECT_EQ(right, TOP_RIGHT);
        } else if (i == N - 1) {
            EXPECT_EQ(left, BOTTOM_LEFT);
            // Between the top and bottom rows, the left end tells the kind of line: double rule,
            // separator or text row. The right end then has to belong to the same kind.
            EXPECT_EQ(right, BOTTOM_RIGHT);
        } else if (left == DOUBLE_LEFT) {
            EXPECT_EQ(right, DOUBLE_RIGHT);
        } else if (left == SEPARATOR_LEFT) {
            EXPECT_EQ(right, SEPARATOR_RIGHT);
        } else {
            EXPECT_EQ(left, VERTICAL);
            EXPECT_EQ(right, VERTICAL);
        }
        if (left != VERTICAL) { // a frame line: nothing but its line character between the ends
            const std::string_view line = left == DOUBLE_LEFT ? DOUBLE : HORIZONTAL;
            // The scan starts behind the left end and stops before the right one. A line of 48
            // columns has 49 bytes, so the offset runs from 2 to 44 and covers 22 line characters.
            for (std::size_t at = 2; at + 3 < row.size(); at += 2) EXPECT_EQ(row.substr(at, 2), line) << at;
        }
    }
}

TEST(Texts, EveryBoxLineHasItsBoxsWidth) {
    using namespace ctlkey::texts;
    // The widths are written out as numbers, so a box whose rows all changed alike still fails.
    ExpectBox("main menu", MAIN_MENU_BOX, 48);
    ExpectBox("input-method editor", INPUT_EDITOR_BOX, 52);
    ExpectBox("output control editor", CONTROLLER_EDITOR_BOX, 52);
    ExpectBox("modifier menu", MODIFIER_MENU_BOX, 62);
    ExpectBox("key menu", KEY_MENU_BOX, 70);
    ExpectBox("error box", ERROR_BOX, 50);
    // The next test takes its bounds from constants like these, so they must agree with the rows
    // as measured.
    EXPECT_EQ(MAIN_MENU_BOX_WIDTH, 48U);
    EXPECT_EQ(ERROR_BOX_WIDTH, 50U);
}

// Each prompt lies on an inner row of its box, within its columns or just
// after them (the error box's).
TEST(Texts, EveryPromptLiesInsideItsBox) {
    using namespace ctlkey::texts;
    struct Place {
        const char* name;
        uint16_t box_row, box_column;
        std::size_t rows, width;
        uint16_t row, column;
    };
    // The output control editor is entered with all 8 slots, the full length of its list, which
    // puts its prompt at its lowest row.
    const Place places[] = {
        {"main menu", MAIN_MENU_BOX_ROW, MAIN_MENU_BOX_COLUMN, MAIN_MENU_BOX.size(), MAIN_MENU_BOX_WIDTH,
         MAIN_MENU_PROMPT_ROW, MAIN_MENU_PROMPT_COLUMN},
        {"controller editor", EDITOR_BOX_ROW, EDITOR_BOX_COLUMN, CONTROLLER_EDITOR_BOX.size(),
         CONTROLLER_EDITOR_BOX_WIDTH, EDITOR_SLOT_ROW + 8 + EDITOR_PROMPT_BELOW_SLOTS, EDITOR_PROMPT_COLUMN},
        {"modifier menu", MODIFIER_MENU_BOX_ROW, MODIFIER_MENU_BOX_COLUMN, MODIFIER_MENU_BOX.size(),
         MODIFIER_MENU_BOX_WIDTH, MODIFIER_MENU_PROMPT_ROW, MODIFIER_MENU_PROMPT_COLUMN},
        {"key menu", KEY_MENU_BOX_ROW, KEY_MENU_BOX_COLUMN, KEY_MENU_BOX.size(), KEY_MENU_BOX_WIDTH,
         KEY_MENU_PROMPT_ROW, KEY_MENU_PROMPT_COLUMN},
        {"error box", ERROR_BOX_ROW, ERROR_BOX_COLUMN, ERROR_BOX.size(), ERROR_BOX_WIDTH, ERROR_BOX_PROMPT_ROW,
         ERROR_BOX_PROMPT_COLUMN},
    };
    for (const Place& p : places) {
        EXPECT_GT(p.row, p.box_row) << p.name;
        // The top and bottom frame rows are excluded, so the last row allowed is the one above the
        // bottom line. For columns the upper bound is inclusive: box_column + width is the first
        // column after the box.
        EXPECT_LT(p.row, p.box_row + p.rows - 1) << p.name;
        EXPECT_GE(p.column, p.box_column) << p.name;
        EXPECT_LE(p.column, p.box_column + p.width) << p.name;
    }
}

TEST(Texts, TheMainMenuTitleKeepsItsTextAndIsPaddedBeforeItsBar) {
    const std::string_view title = ctlkey::texts::MAIN_MENU_BOX[1];
    const std::string_view text =
        "\xA2x      v u \xA4\xA4 \xA4\xE5 \xA8t \xB2\xCE \xB1\xB1 \xA8\xEE \xC1\xE4 \xB3] \xA9w      ";
    EXPECT_TRUE(title.starts_with(text));
    // Two blanks stand between the title text and the bar. Without them the row would be two
    // columns narrower than the box.
    EXPECT_EQ(title.substr(text.size()), "  \xA2x\n");
}

TEST(Texts, NamesFitTheirSlots) {
    ctlkey::FillKeyNames();
    for (std::size_t k = 0; k < ctlkey::KEY_COUNT; ++k) {
        const std::string_view name = ctlkey::texts::KEY_NAMES[k];
        // The two extra bytes are the line feed that FillKeyNames adds and the terminating zero,
        // so a name may have at most 6 bytes, or three double-byte characters.
        EXPECT_LE(name.size() + 2, 8U) << k;
        EXPECT_EQ(std::string(ctlkey::state.asc[k].data()), std::string(name) + "\n");
    }
    for (std::size_t m = 0; m < 3; ++m) {
        EXPECT_EQ(std::string(ctlkey::state.shift_asc[m].data()), std::string(ctlkey::texts::MODIFIER_NAMES[m]) + "\n");
    }
    // Rows count from 0 and menu entries from 1. ALT offers every key, so row 28 is its entry 29
    // and row 62 its entry 63.
    EXPECT_EQ(ctlkey::texts::KEY_NAMES[28], "Tab");
    EXPECT_EQ(ctlkey::texts::KEY_NAMES[62], "\xA2\xE8"); // Ｚ
}

} // namespace
