// SPDX-License-Identifier: Apache-2.0
// The exporters against a played resident: the registers of every conversion
// (from the internal code into the text's code set, in place, one call per
// record or per phrase), the text header for one- and two-digit code sets,
// and the store's blocks released as they are written.
#include <memory>

#include "host/safe_file.h"
#include "tests/lexvan/startup_fixture.h"
#include "tests/support/run.h"

namespace {

using lexvan::state;

class Export : public lxunit::PlayedResident {
protected:
    void SetUp() override {
        PlayedResident::SetUp();
        available = {0, 11, 13};
        lexvan::ProbeCodeSets();
        calls.clear();
    }
    void TearDown() override {
        lexvan::ResetState(); // closes the source, drops the writer
        PlayedResident::TearDown();
    }
    // Export a table whose header says type and code set 0; the text written.
    std::string Run(int type, int16_t code_set, const std::string& records) {
        qltest::WriteFile(dir.file("in.tab"), std::string("QL\x10\x00", 4) + static_cast<char>(type) + '\0' +
                                                  std::string(10, '\0') + records + std::string(2, '\0'));
        state.source_file = std::fopen(dir.file("in.tab").c_str(), "rb");
        state.table_type = static_cast<int16_t>(type);
        state.table_code_set = code_set;
        state.target_writer = std::make_unique<host::SafeFile>();
        EXPECT_TRUE(state.target_writer->Open(dir.file("out.txt")));
        if (type == 0)
            lexvan::ExportCharacters();
        else
            lexvan::ExportPhrases();
        EXPECT_TRUE(state.target_writer->Commit());
        state.target_writer.reset();
        return qltest::ReadFile(dir.file("out.txt"));
    }
    qltest::TempDir dir;
};

TEST_F(Export, HeaderForEveryCodeSetWidth) {
    for (const auto& [code_set, type, header] : std::vector<std::tuple<int16_t, int16_t, std::string>>{
             {0, 0, "/IC0 /TF0"}, {9, 1, "/IC9 /TF1"}, {10, 2, "/IC10 /TF2"}, {13, 1, "/IC13 /TF1"}}) {
        state.table_code_set = code_set;
        state.table_type = type;
        state.target_writer = std::make_unique<host::SafeFile>();
        ASSERT_TRUE(state.target_writer->Open(dir.file("h.txt")));
        lexvan::WriteTextHeader();
        ASSERT_TRUE(state.target_writer->Commit());
        state.target_writer.reset();
        EXPECT_EQ(qltest::ReadFile(dir.file("h.txt")), header);
    }
}

TEST_F(Export, CharactersConvertOnceARecordInPlace) {
    // Key A441 (stored 2441), data A440 A442; and an empty record with key A443.
    const std::string text = Run(0, 13,
                                 std::string("\x24\x41\x04\x00\xA4\x40\xA4\x42"
                                             "\x24\x43\x00\x00",
                                             12));
    EXPECT_EQ(text, "/IC13 /TF0\r\n\xA4\x41 \xA4\x40\xA4\x42\r\n\xA4\x43 \r\n\x1a");
    const auto keys = CallsOf(0x9382);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].bx, (13 << 8) | 14); // BL from the internal code, BH to the text's
    EXPECT_EQ(keys[0].dx, 0x41A4);         // DL first byte with bit 7 set, DH second
    const auto data = CallsOf(0x9380);
    ASSERT_EQ(data.size(), 1u); // nothing to convert in the empty record
    EXPECT_EQ(data[0].bx, (13 << 8) | 14);
    EXPECT_EQ(data[0].cx, 4);
    EXPECT_EQ(data[0].dx, 0xFFFF);
    EXPECT_GE(data[0].si_size, 4u);
    for (const auto& block : state.engine.store.blocks) EXPECT_EQ(block, nullptr); // released
}

TEST_F(Export, PhrasesConvertOnceAPhrase) {
    // Phrases A440 A441 | A442 | A443 A444 A445, each first byte stored with bit 7 clear.
    const std::string data("\x24\x40\xA4\x41"
                           "\x24\x42"
                           "\x24\x43\xA4\x44\xA4\x45",
                           12);
    unconvertible = {0xA442};
    const std::string text = Run(1, 0, std::string("\x24\x50\x0C\x00", 4) + data);
    EXPECT_EQ(text, "/IC0 /TF1\r\n\xA4\x50 \xA4\x40\xA4\x41 \xA4\x43\xA4\x44\xA4\x45\r\n\x1a");
    const auto calls9380 = CallsOf(0x9380);
    ASSERT_EQ(calls9380.size(), 3u);
    EXPECT_EQ(calls9380[0].cx, 4);
    EXPECT_EQ(calls9380[1].cx, 2);
    EXPECT_EQ(calls9380[2].cx, 6);
    EXPECT_EQ(
        Output(),
        "> \xC4\xB5\xA7i ! \xB8\xEA\xAE\xC6\xA4\xBA\xBDX\xC2\xE0\xB4\xAB\xBF\xF9\xBB~ !!!\n\a"); // 資料內碼轉換錯誤
}

// 9382h back from a key conversion: a resident gone leaves AX so; into the
// internal code it can also be a character (82h 93h), and the presence call
// tells the two apart. A gone resident stops the export with the absence
// message and status 1, the target as it was.
TEST_F(Export, KeyConversionLeftUnchangedIsAnAbsentResident) {
    available = {0, 11, 13, 14};
    const std::string record("\x02\x93\x00\x00", 4); // key 8293h, no data
    const struct {
        const char* name;
        int16_t code_set;
        bool gone;
    } cases[] = {
        {"present, into the internal code", lexvan::INTERNAL_CODE, false},
        {"gone, into the internal code", lexvan::INTERNAL_CODE, true},
        {"gone, into code set 13", 13, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gone = false;
        calls.clear();
        Output();
        if (!c.gone) {
            EXPECT_EQ(Run(0, c.code_set, record), "/IC14 /TF0\r\n\x82\x93 \r\n\x1a");
            EXPECT_EQ(Output(), "");
        } else {
            qltest::WriteFile(dir.file("in.tab"),
                              std::string("QL\x10\x00", 4) + std::string(12, '\0') + record + std::string(2, '\0'));
            qltest::WriteFile(dir.file("out.txt"), "old text");
            state.source_file = std::fopen(dir.file("in.tab").c_str(), "rb");
            state.table_type = 0;
            state.table_code_set = c.code_set;
            state.target_writer = std::make_unique<host::SafeFile>();
            ASSERT_TRUE(state.target_writer->Open(dir.file("out.txt")));
            gone = true;
            EXPECT_EQ(Ends([] { lexvan::ExportCharacters(); }), 1);
            EXPECT_EQ(Output(), "\nQL.COM must load first,(or version of QL.COM too old)\n\n\a");
            EXPECT_EQ(state.target_writer, nullptr);
            EXPECT_EQ(qltest::ReadFile(dir.file("out.txt")), "old text");
            EXPECT_EQ(state.source_file, nullptr) << "closed by the end";
        }
        if (!c.gone) {
            // The presence call right after the key's conversion confirmed the resident.
            std::size_t key = 0;
            while (key < calls.size() && calls[key].ax != 0x9382) ++key;
            ASSERT_LT(key + 1, calls.size());
            EXPECT_EQ(calls[key + 1].ax, 0x9100);
        }
        EXPECT_EQ(CallsOf(0x9380).size(), 0u) << "no data converted after the key";
    }
}

} // namespace
