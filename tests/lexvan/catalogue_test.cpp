// SPDX-License-Identifier: Apache-2.0
// The message catalogue: every entry decodes (Big5 / GB 2312, through the C
// library's iconv, independent of the resident's tables) to the text it must
// show, with its width in every variant; and messages compose as the formats
// say in each language.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

#include "lexvan/catalogue.h"
#include "lexvan/report.h"
#include "lexvan/state.h"

namespace {

using lexvan::Msg;

// Compares the stored message bytes with literals written here in UTF-8, which need a decoder
// because the catalogue holds them in two encodings. Variant 0 is read as CP950 and variant 1 as
// GB2312, while variant 2 holds only spaces and is compared undecoded. Which variant a lookup
// returns depends on the language in the shared lexvan::state, so a test sets the language before
// it asks for a text. Bytes that do not decode come back as a marker string, which then shows up
// as a mismatch in the calling test.
std::string Decode(std::string_view bytes, const char* from) {
    iconv_t cd = iconv_open("UTF-8", from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from;
    std::string in(bytes);
    // Four bytes is the longest UTF-8 character, so this is room enough for one per input byte;
    // the extra 4 keep the buffer from being empty for empty input.
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = in.data();
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Input left over counts as a failure too. A positive result, iconv's count of irreversible
    // conversions, is accepted.
    if (r == static_cast<std::size_t>(-1) || il != 0) return "<undecodable>";
    // iconv leaves in ol the room it did not use. For 第, 2 bytes in give a buffer of 12; 3 are
    // written, ol is 9, and the text is cut to 3.
    out.resize(out.size() - ol);
    return out;
}

// The widths w0, w1 and w2 are byte counts for languages 0, 1 and 2. A Chinese character takes 2
// bytes in both encodings, so 轉換 is 4 and 转换成 is 6.
struct Expected {
    Msg entry;
    const char* big5;
    const char* gb;
    std::size_t w0, w1, w2;
};

// The catalogue's texts as the tables give them, in Unicode.
const Expected ENTRIES[] = {
    {Msg::MSG_AND, "和", "和", 2, 2, 2},
    {Msg::MSG_ORDINAL, "第", "第", 2, 2, 2},
    {Msg::MSG_LINE, "行", "行", 2, 2, 2},
    {Msg::MSG_VERSION, "版本", "版本", 4, 4, 4},
    {Msg::MSG_CONVERT, "轉換", "转换成", 4, 6, 4},
    {Msg::MSG_MERGE, "合併", "合并成", 4, 6, 4},
    {Msg::MSG_OPEN, "開啟", "开启", 4, 4, 4},
    {Msg::MSG_ERROR, "錯誤", "错误", 4, 4, 4},
    {Msg::MSG_FORMAT, "格式", "格式", 4, 4, 4},
    {Msg::MSG_CODE, "內碼", "内码", 4, 4, 4},
    {Msg::MSG_DUPLICATE, "重複", "重复", 4, 4, 4},
    {Msg::MSG_MISMATCH, "不符", "不符", 4, 4, 4},
    {Msg::MSG_MAKER, "竹舟", "竹舟", 4, 4, 4},
    {Msg::MSG_WARNING, "警告", "警告", 4, 4, 4},
    {Msg::MSG_DATA, "資料", "资料", 4, 4, 4},
    {Msg::MSG_INDEX, "索引", "索引", 4, 4, 4},
    {Msg::MSG_SOURCE_FILE, "原始檔", "原始档", 6, 6, 6},
    {Msg::MSG_TARGET_FILE, "目的檔", "目的档", 6, 6, 6},
    {Msg::MSG_TEXT_FILE, "文字檔", "文字档", 6, 6, 6},
    {Msg::MSG_TABLE_FILE, "字型檔", "字型档", 6, 6, 6},
    {Msg::MSG_FILE_CLOSE, "檔案關閉", "档案关闭", 8, 8, 8},
    {Msg::MSG_OUT_OF_MEMORY, "記憶體不足, 轉換中止", "记忆体不足, 转换中止", 20, 20, 20},
    {Msg::MSG_FILE_TOO_BIG, "檔案過大, 部份資料儲存", "档案过大, 部份资料储存", 22, 22, 22},
    {Msg::MSG_PLEASE_WAIT, " 檔案轉換中，請稍候...", "正在转换中; 请稍候 !", 22, 20, 6},
    {Msg::MSG_NOT_IN_SYSTEM, "不存在於此系統中", "不存在於此系统中", 16, 16, 16},
};

// Language and type names live in state shared by the whole process. Resetting on both sides keeps
// a rename or a language from reaching another test, whatever the order.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { lexvan::ResetState(); }
    void TearDown() override { lexvan::ResetState(); }
    // Changes only the selector: a renamed type name stays renamed through a switch of language.
    static void Language(int16_t language) { lexvan::state.language = language; }
};

TEST_F(CatalogueTest, EveryEntryDecodesToItsTextWithItsWidth) {
    // A message added to the catalogue without a row in ENTRIES fails here, before the loop could
    // pass over it unseen.
    ASSERT_EQ(std::size(ENTRIES) + 1, lexvan::catalogue::MESSAGE_COUNT); // + the copyright notice
    for (const Expected& e : ENTRIES) {
        SCOPED_TRACE(static_cast<int>(e.entry));
        Language(0);
        EXPECT_EQ(Decode(lexvan::MessageText(e.entry), "CP950"), e.big5);
        EXPECT_EQ(lexvan::MessageText(e.entry).size(), e.w0);
        Language(1);
        EXPECT_EQ(Decode(lexvan::MessageText(e.entry), "GB2312"), e.gb);
        EXPECT_EQ(lexvan::MessageText(e.entry).size(), e.w1);
        Language(2);
        // The blank variant has widths of its own: MSG_PLEASE_WAIT is 22 bytes in variant 0 but 6
        // spaces here.
        EXPECT_EQ(lexvan::MessageText(e.entry), std::string(e.w2, ' '));
    }
}

TEST_F(CatalogueTest, CopyrightNoticeIsThirtyBytesInEveryVariant) {
    Language(0);
    const std::string big5 = Decode(lexvan::MessageText(Msg::MSG_COPYRIGHT), "CP950");
    // Only decoding and length are checked for the notice, not its wording.
    EXPECT_NE(big5, "<undecodable>");
    EXPECT_EQ(lexvan::MessageText(Msg::MSG_COPYRIGHT).size(), 30u);
    Language(1);
    EXPECT_NE(Decode(lexvan::MessageText(Msg::MSG_COPYRIGHT), "GB2312"), "<undecodable>");
    EXPECT_EQ(lexvan::MessageText(Msg::MSG_COPYRIGHT).size(), 30u);
    Language(2);
    EXPECT_EQ(lexvan::MessageText(Msg::MSG_COPYRIGHT), std::string(30, ' '));
}

TEST_F(CatalogueTest, TypeNamesAndTheMemoryRenaming) {
    const char* big5[] = {"聯想字", "聯想詞", "行列式"};
    const char* gb[] = {"联想字", "联想词", "行列式"};
    for (int16_t type = 0; type < 3; ++type) {
        Language(0);
        EXPECT_EQ(Decode(lexvan::TypeName(type), "CP950"), big5[type]);
        Language(1);
        EXPECT_EQ(Decode(lexvan::TypeName(type), "GB2312"), gb[type]);
        Language(2);
        // Six spaces, the width of the three 2-byte characters in the other variants.
        EXPECT_EQ(lexvan::TypeName(type), "      ");
    }
    // The rename touches only the current language's type-0 place.
    Language(1);
    lexvan::SetMemoryTypeName();
    EXPECT_EQ(Decode(lexvan::TypeName(0), "GB2312"), "记忆字");
    EXPECT_EQ(Decode(lexvan::TypeName(1), "GB2312"), "联想词");
    // Variant 0 must still have its old name, since the rename above was made under language 1.
    Language(0);
    EXPECT_EQ(Decode(lexvan::TypeName(0), "CP950"), "聯想字");
    lexvan::SetMemoryTypeName();
    EXPECT_EQ(Decode(lexvan::TypeName(0), "CP950"), "記憶字");
    // Both variants are renamed by now, and the reset has to restore both. The first check after
    // it makes no Language call, as the reset must also leave a language that shows variant 0.
    lexvan::ResetState();
    EXPECT_EQ(Decode(lexvan::TypeName(0), "CP950"), "聯想字");
    Language(1);
    EXPECT_EQ(Decode(lexvan::TypeName(0), "GB2312"), "联想字");
}

TEST_F(CatalogueTest, CodeSetNamesAreSeventeenBytesAndReadAsListed) {
    const char* lines[] = {
        " 0 : BIG - 5   碼", " 1 : 通   用   碼", " 2 : 公   會   碼", " 3 : v    u    碼", " 4 : 王   安   碼",
        " 5 : IBM 5550  碼", " 6 : 空        碼", " 7 : 空        碼", " 8 : 空        碼", " 9 : 空        碼",
        "10 : 空        碼", "11 : 韓   文   碼", "12 : 空        碼", "13 : 簡   體   碼",
    };
    for (int n = 0; n < 14; ++n) {
        SCOPED_TRACE(n);
        // For example " 0 : " is 5 bytes, "BIG - 5   " is 10 and 碼 is 2, which makes 17.
        EXPECT_EQ(lexvan::CodeSetName(n).size(), 17u);
        EXPECT_EQ(Decode(lexvan::CodeSetName(n), "CP950"), lines[n]);
    }
    // The question is stored as a format, so its %d is still there unfilled.
    EXPECT_EQ(Decode(lexvan::catalogue::CODE_SET_QUESTION, "CP950"), "\n\n請選擇欲輸出之文字檔內碼 [%d]");
}

TEST_F(CatalogueTest, LanguagesAboveTwoShowVariantZero) {
    // 3 is the first value past the last variant. Such a language falls back to the Big5 texts,
    // not to the blank ones.
    for (int16_t language : {3, 9, 15}) {
        Language(language);
        EXPECT_EQ(Decode(lexvan::MessageText(Msg::MSG_SOURCE_FILE), "CP950"), "原始檔");
        EXPECT_EQ(Decode(lexvan::TypeName(1), "CP950"), "聯想詞");
    }
}

TEST_F(CatalogueTest, ComposedMessages) {
    Language(0);
    // The argument list mixes messages and plain numbers: a message fills a %s with its text in
    // the current language, a number fills a %d.
    EXPECT_EQ(Decode(lexvan::ComposeMessage("\n!!! %s%s%s !!!", {Msg::MSG_SOURCE_FILE, Msg::MSG_OPEN, Msg::MSG_ERROR}),
                     "CP950"),
              "\n!!! 原始檔開啟錯誤 !!!");
    // %5d pads on the left, so 7 becomes four spaces and the digit.
    EXPECT_EQ(Decode(lexvan::ComposeMessage("> %s ! %s%s%5d %s%s%s !!!\n\a",
                                            {Msg::MSG_WARNING, Msg::MSG_SOURCE_FILE, Msg::MSG_ORDINAL, 7, Msg::MSG_LINE,
                                             Msg::MSG_DATA, Msg::MSG_ERROR}),
                     "CP950"),
              "> 警告 ! 原始檔第    7 行資料錯誤 !!!\n\a");
    EXPECT_EQ(Decode(lexvan::ComposeMessage("\n!!! %s%s [%2d] %s !!!",
                                            {Msg::MSG_TABLE_FILE, Msg::MSG_CODE, 7, Msg::MSG_NOT_IN_SYSTEM}),
                     "CP950"),
              "\n!!! 字型檔內碼 [ 7] 不存在於此系統中 !!!");
    // The width is a minimum: 13 fills %2d exactly, as 12345 does %5d, and -1 shows that the sign
    // is kept.
    EXPECT_EQ(lexvan::ComposeMessage("[%2d] [%d] [%5d]", {13, -1, 12345}), "[13] [-1] [12345]");
    Language(1);
    EXPECT_EQ(Decode(lexvan::ComposeMessage("\n!!! %s%s%s !!!", {Msg::MSG_SOURCE_FILE, Msg::MSG_OPEN, Msg::MSG_ERROR}),
                     "GB2312"),
              "\n!!! 原始档开启错误 !!!");
    Language(2);
    // The three blank texts are 6 + 4 + 4 = 14 spaces; the format's own characters stay visible.
    EXPECT_EQ(lexvan::ComposeMessage("\n!!! %s%s%s !!!", {Msg::MSG_SOURCE_FILE, Msg::MSG_OPEN, Msg::MSG_ERROR}),
              "\n!!! " + std::string(14, ' ') + " !!!");
}

} // namespace
