#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Generate ctlkey's screen texts as Big5 bytes from their readable form.

Regenerate (from the source root):
    python3 tools/gen_ctlkey_texts.py ctlkey/texts.h ctlkey/texts.cpp

Every text is encoded with Python's cp950 codec (code set 0, Big5); the
frame characters come out as A27E (top left) ... A274 (separator right).
Each box line's width in columns (one per byte: a double-byte character
fills two columns) is checked against its box's width here and again by
the ctlkey tests.
"""

import sys

SINGLE = [
    # (name, text)
    ("NO_HOTKEY_TABLES", "本版中文系統沒有提供設定控制鍵功能\n"),
    ("SAVE_PROMPT", "存入控制檔案名稱:"),
    ("OVERWRITE_QUESTION", "\n該檔案已經存在確定存入 (Y/N) "),
    ("CANNOT_OPEN_CONTROL_FILE", "無法開啟控制檔案:"),
    ("LENGTH_MISMATCH", "資料中長度與系統中不同, 無法設定 !! \n"),
    ("LOAD_DONE", "設定系統控制鍵完成\n"),
    ("NOT_IN_THIS_VERSION", "(本版中文不提供此功能)"),
    ("NEWLINE", "\n"),
]

MAIN_MENU_BOX = [
    "╭──────────────────────╮\n",
    # padded by two blanks to the box's 48 columns, so its bar lines up
    "│      v u 中 文 系 統 控 制 鍵 設 定      " + "  " + "│\n",
    "│             　Ｖ　１．０１                 │\n",
    "╞══════════════════════╡\n",
    "│           １：輸入法選擇鍵                 │\n",
    "│           ２：輸出控制鍵                   │\n",
    "│           ３：存入控制檔                   │\n",
    "│           ０：回到作業系統                 │\n",
    "├──────────────────────┤\n",
    "│ -------   請以數字鍵選擇工作項目   ------- │\n",
    "│                                            │\n",
    "╰──────────────────────╯\n",
]
INPUT_EDITOR_BOX = [
    "╭────────────────────────╮\n",
    "│         設  定  輸  入  法  選  擇  鍵         │\n",
    "╞════════════════════════╡\n",
    "│                                                │\n",
    "│＜１＞ 倉　頡 ：                                │\n",
    "│＜２＞ 簡　易 ：                                │\n",
    "│＜３＞ 注　音 ：                                │\n",
    "│＜４＞ 三　角 ：                                │\n",
    "│＜５＞ 簡　捷 ：                                │\n",
    "│＜６＞ 簡　捷 ：                                │\n",
    "│＜７＞ 行　列 ：                                │\n",
    "│＜８＞ 保  留 ：                                │\n",
    "│＜９＞ 電　信 ：                                │\n",
    "│＜10＞ 內　碼 ：                                │\n",
    "│＜11＞ 詞　庫 ：                                │\n",
    "│＜12＞ (預留) ：                                │\n",
    "│＜13＞ (預留) ：                                │\n",
    "│＜14＞ 記憶字 ：                                │\n",
    "│＜15＞ 聯想字 ：                                │\n",
    "│＜０＞ 離　開                                   │\n",
    "├────────────────────────┤\n",
    "│      ----  請以數字鍵選擇設定項目  ----        │\n",
    "│                                                │\n",  # the blank row again
    "╰────────────────────────╯\n",
]
MODIFIER_MENU_BOX = [
    "╭─────────────────────────────╮\n",
    "│ ＜１＞ ＡＬＴ                                            │\n",
    "│ ＜２＞ ＣＴＲＬ                                          │\n",
    "│ ＜３＞ ＡＬＴ－ＣＴＲＬ                                  │\n",
    "│ ＜４＞ ＡＬＴ－ＳＨＩＦＴ                                │\n",
    "│ ＜５＞ ＣＴＲＬ－ＳＨＩＦＴ                              │\n",
    "│ ＜６＞ ＡＬＴ－ＣＴＲＬ－ＳＨＩＦＴ                      │\n",
    "│ ＜０＞ 離　開　　　　　　　　                            │\n",
    "├─────────────────────────────┤\n",
    "│        ----  請以數字鍵選擇鍵盤組合  ----                │\n",
    "│                                                          │\n",
    "╰─────────────────────────────╯\n",
]
KEY_MENU_TOP = "╭─────────────────────────────────╮\n"
KEY_MENU_BLANK = "│                                                                  │\n"
KEY_MENU_SEPARATOR = "├─────────────────────────────────┤\n"
KEY_MENU_PROMPT = "│                 ----  請以數字鍵選擇控制鍵  ----                 │\n"
KEY_MENU_BOTTOM = "╰─────────────────────────────────╯\n"
ERROR_BOX = [
    "╭───────────────────────╮\n",
    "│                                              │\n",
    "│  （　錯　誤　）選 擇 超 過 合 理 範 圍       │\n",
    "╰───────────────────────╯\n",
]
CONTROLLER_EDITOR_BOX = [
    "╭────────────────────────╮\n",
    "│     設    定    系    統    控    制    鍵     │\n",
    "╞════════════════════════╡\n",
    "│                                                │\n",
    "│＜１＞ 條  列 ：                                │\n",
    "│＜２＞ 透　通 ：                                │\n",
    "│＜３＞ 十　六 ：                                │\n",
    "│＜４＞ 上　捲 ：                                │\n",
    "│＜５＞ 重　複 ：                                │\n",
    "│＜６＞ 重　選 ：                                │\n",
    "│＜７＞ 狀　態 ：                                │\n",
    "│＜８＞ 字　根 ：                                │\n",
    "│＜０＞ 離　開                                   │\n",
    "├────────────────────────┤\n",
    "│      ----  請以數字鍵選擇設定項目  ----        │\n",
    "│                                                │\n",  # the blank row again
    "╰────────────────────────╯\n",
]
KEY_NAMES = [
    "Esc",
    "Ｆ１",
    "Ｆ２",
    "Ｆ３",
    "Ｆ４",
    "Ｆ５",
    "Ｆ６",
    "Ｆ７",
    "Ｆ８",
    "Ｆ９",
    "Ｆ10",
    "Ｆ11",
    "Ｆ12",
    "１",
    "２",
    "３",
    "４",
    "５",
    "６",
    "７",
    "８",
    "９",
    "０",
    "～",
    "－",
    "＋",
    "｜",
    "Back",
    "Tab",
    "｛",
    "｝",
    "Enter",
    "：",
    "”",
    "＜",
    "＞",
    "？",
    "Ａ",
    "Ｂ",
    "Ｃ",
    "Ｄ",
    "Ｅ",
    "Ｆ",
    "Ｇ",
    "Ｈ",
    "Ｉ",
    "Ｊ",
    "Ｋ",
    "Ｌ",
    "Ｍ",
    "Ｎ",
    "Ｏ",
    "Ｐ",
    "Ｑ",
    "Ｒ",
    "Ｓ",
    "Ｔ",
    "Ｕ",
    "Ｖ",
    "Ｗ",
    "Ｘ",
    "Ｙ",
    "Ｚ",
]

MODIFIER_NAMES = ["ＡＬＴ", "ＣＴＲＬ", "ＳＨＩＦＴ"]

# (name, rows, width in columns without the line feed)
BOXES = [
    ("MAIN_MENU_BOX", MAIN_MENU_BOX, 48),
    ("INPUT_EDITOR_BOX", INPUT_EDITOR_BOX, 52),
    ("CONTROLLER_EDITOR_BOX", CONTROLLER_EDITOR_BOX, 52),
    ("MODIFIER_MENU_BOX", MODIFIER_MENU_BOX, 62),
    ("KEY_MENU_BOX", [KEY_MENU_TOP] + [KEY_MENU_BLANK] * 14 + [KEY_MENU_SEPARATOR, KEY_MENU_PROMPT, KEY_MENU_BLANK, KEY_MENU_BOTTOM], 70),
    ("ERROR_BOX", [ERROR_BOX[0], ERROR_BOX[1], ERROR_BOX[2], ERROR_BOX[1], ERROR_BOX[3]], 50),
]
# Where the boxes are drawn (the screen row and column of their first row),
# where their answers are typed, and the other places the screens use:
# (name, value, comment or None).
PLACES = [
    ("MAIN_MENU_BOX_ROW", 3, "reached by a line feed from the row above"),
    ("MAIN_MENU_BOX_COLUMN", 0, None),
    ("MAIN_MENU_PROMPT_ROW", 13, "the box's blank row"),
    ("MAIN_MENU_PROMPT_COLUMN", 22, None),
    ("EDITOR_BOX_ROW", 0, "both editors' boxes"),
    ("EDITOR_BOX_COLUMN", 0, None),
    ("EDITOR_SLOT_ROW", 4, "slot i's key at row EDITOR_SLOT_ROW + i"),
    ("EDITOR_SLOT_COLUMN", 18, "right after the colon of the slot's line"),
    ("EDITOR_PROMPT_BELOW_SLOTS", 3, "prompt row: EDITOR_SLOT_ROW + slot count + this"),
    ("EDITOR_PROMPT_COLUMN", 25, None),
    ("MODIFIER_MENU_BOX_ROW", 3, None),
    ("MODIFIER_MENU_BOX_COLUMN", 4, None),
    ("MODIFIER_MENU_PROMPT_ROW", 13, None),
    ("MODIFIER_MENU_PROMPT_COLUMN", 29, None),
    ("KEY_MENU_BOX_ROW", 4, None),
    ("KEY_MENU_BOX_COLUMN", 9, None),
    ("KEY_MENU_ENTRY_ROW", 6, "the first entry of the key menu"),
    ("KEY_MENU_ENTRY_COLUMN", 12, None),
    ("KEY_MENU_ENTRY_STEP", 13, "columns from one entry to the next"),
    ("KEY_MENU_ENTRY_END", 70, "an entry that would begin here begins the next row"),
    ("KEY_MENU_PROMPT_ROW", 21, None),
    ("KEY_MENU_PROMPT_COLUMN", 42, None),
    ("ERROR_BOX_ROW", 15, None),
    ("ERROR_BOX_COLUMN", 3, None),
    ("ERROR_BOX_INVERSE_ROW", 16, "the first of the rows shown in reverse"),
    ("ERROR_BOX_INVERSE_ROWS", 3, None),
    ("ERROR_BOX_INVERSE_COLUMN", 5, None),
    ("ERROR_BOX_INVERSE_WIDTH", 46, None),
    ("ERROR_BOX_PROMPT_ROW", 18, None),
    ("ERROR_BOX_PROMPT_COLUMN", 53, None),
    ("SAVE_PROMPT_ROW", 20, None),
    ("SAVE_PROMPT_COLUMN", 0, None),
    ("CANNOT_OPEN_ROW", 22, "the save's failure"),
    ("CANNOT_OPEN_COLUMN", 0, None),
]
ARRAYS = [
    ("KEY_NAMES", KEY_NAMES),
    ("MODIFIER_NAMES", MODIFIER_NAMES),
]


def c_literal(data: bytes) -> str:
    """A C++ string literal of the bytes, printable ASCII kept readable."""
    out = []
    after_hex = False
    for b in data:
        ch = chr(b)
        if 0x20 <= b < 0x7F and ch not in '"\\':
            if after_hex and ch in "0123456789abcdefABCDEF":
                out.append('" "')  # end the hex escape
            out.append(ch)
            after_hex = False
        elif ch == "\n":
            out.append("\\n")
            after_hex = False
        elif ch in '"\\':
            out.append("\\" + ch)
            after_hex = False
        else:
            out.append("\\x%02X" % b)
            after_hex = True
    return '"' + "".join(out) + '"'


def shown(text: str) -> str:
    return text.replace("\n", "\\n")


def encode(text: str) -> bytes:
    return text.encode("cp950")


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: gen_ctlkey_texts.py texts.h texts.cpp", file=sys.stderr)
        return 2
    for name, rows, width in BOXES:
        for i, row in enumerate(rows):
            columns = len(encode(row.rstrip("\n")))
            if columns != width:
                raise SystemExit(f"{name} row {i}: {columns} columns, not {width}")

    banner = "// SPDX-License-Identifier: Apache-2.0\n" \
             "// Generated by tools/gen_ctlkey_texts.py: do not edit; regenerate with\n" \
             "//   python3 tools/gen_ctlkey_texts.py ctlkey/texts.h ctlkey/texts.cpp\n"
    h = [banner,
         "//\n// ctlkey's screen texts as Big5 bytes (code set 0). Box rows end with a\n"
         "// line feed; a box's rows all have its width in columns. Places are\n"
         "// screen rows and columns (0-based, as LOCATE takes them).\n",
         "#pragma once\n\n#include <array>\n#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n",
         "namespace ctlkey::texts {\n\n"]
    cpp = [banner, '\n#include "ctlkey/texts.h"\n\nnamespace ctlkey::texts {\n\n']
    for name, text in SINGLE:
        h.append(f"extern const std::string_view {name};\n")
        cpp.append(f"// {shown(text)}\nconst std::string_view {name} = {c_literal(encode(text))};\n\n")
    h.append("\n")
    for name, rows, width in BOXES:
        h.append(f"inline constexpr std::size_t {name}_WIDTH = {width};\n")
        h.append(f"extern const std::array<std::string_view, {len(rows)}> {name};\n")
        cpp.append(f"const std::array<std::string_view, {len(rows)}> {name} = {{\n")
        for row in rows:
            cpp.append(f"    // {shown(row)}\n    {c_literal(encode(row))},\n")
        cpp.append("};\n\n")
    h.append("\n")
    for name, value, comment in PLACES:
        h.append(f"inline constexpr uint16_t {name} = {value};" + (f" // {comment}" if comment else "") + "\n")
    h.append("\n")
    for name, items in ARRAYS:
        h.append(f"extern const std::array<std::string_view, {len(items)}> {name};\n")
        cpp.append(f"const std::array<std::string_view, {len(items)}> {name} = {{\n")
        for item in items:
            cpp.append(f"    {c_literal(encode(item))}, // {shown(item)}\n")
        cpp.append("};\n\n")
    h.append("\n} // namespace ctlkey::texts\n")
    cpp.append("} // namespace ctlkey::texts\n")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("".join(h))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("".join(cpp))
    return 0


if __name__ == "__main__":
    sys.exit(main())
