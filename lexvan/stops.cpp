// SPDX-License-Identifier: Apache-2.0
// The converter's stops.
#include "lexvan/stops.h"

#include <string_view>

#include "host/reserve.h"
#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "terminal/console.h"

namespace lexvan {

namespace {

// Written as it stands, without ComposeMessage or the catalogue, so its wording is the same in
// every language.
constexpr std::string_view ABSENT_MESSAGE = "\nQL.COM must load first,(or version of QL.COM too old)\n";

} // namespace

// Doesn't go through ReportFatal, which would commit a table whose store is already flushed; here
// the writer is abandoned whatever its state. The closing steps are otherwise ReportFatal's, and
// EndProgram leaves by throwing ProgramEnd.
void StopResidentAbsent() {
    // Nothing of this run is committed: the old target stays as it was.
    if (state.target_writer) {
        state.target_writer->Abandon();
        state.target_writer.reset();
    }
    terminal::console::Write(ABSENT_MESSAGE);
    terminal::console::HintResidentAbsent("lexvan");
    RestoreCodeSets();
    terminal::console::Write("\n\a");
    EndProgram(1);
}

void StopSameFiles() {
    // The words fill the %s places in order, so their number must match the format's: a place left
    // without a word prints nothing.
    ReportFatal("\n!!! %s%s%s%s !!!", {Msg::MSG_TARGET_FILE, Msg::MSG_AND, Msg::MSG_SOURCE_FILE, Msg::MSG_DUPLICATE});
}

void StopSourceOpen() {
    ReportFatal("\n!!! %s%s%s !!!", {Msg::MSG_SOURCE_FILE, Msg::MSG_OPEN, Msg::MSG_ERROR});
}

void StopTargetOpen() {
    ReportFatal("\n!!! %s%s%s !!!", {Msg::MSG_TARGET_FILE, Msg::MSG_OPEN, Msg::MSG_ERROR});
}

void StopTargetFormat() {
    ReportFatal("\n!!! %s%s%s !!!", {Msg::MSG_TARGET_FILE, Msg::MSG_FORMAT, Msg::MSG_ERROR});
}

void StopTypeMismatch() {
    // No flush comes first: unless the store was flushed earlier, ReportFatal abandons the writer
    // and the old target stays.
    ReportFatal("\n!!! %s%s%s%s%s !!!",
                {Msg::MSG_TABLE_FILE, Msg::MSG_AND, Msg::MSG_TEXT_FILE, Msg::MSG_FORMAT, Msg::MSG_MISMATCH});
}

void StopFileClose() {
    ReportFatal("\n!!! %s%s !!!", {Msg::MSG_FILE_CLOSE, Msg::MSG_ERROR});
}

void StopTableFormat() {
    FlushStore(); // nothing to write while the header is checked
    ReportFatal("\n!!! %s%s%s !!!", {Msg::MSG_TABLE_FILE, Msg::MSG_FORMAT, Msg::MSG_ERROR});
}

void StopTableCode(int16_t code_set) {
    // %2d pads to two columns: code set 7 shows as [ 7], 13 as [13].
    ReportFatal("\n!!! %s%s [%2d] %s !!!", {Msg::MSG_TABLE_FILE, Msg::MSG_CODE, code_set, Msg::MSG_NOT_IN_SYSTEM});
}

void StopVersion() {
    // OpenTableHeader comes here for a language outside 0 to 2, so the words are those of variant
    // 0.
    ReportFatal("\n!!! %s%s%s !!!", {Msg::MSG_MAKER, Msg::MSG_VERSION, Msg::MSG_ERROR});
}

void StopFileTooBig() {
    // Must precede ReportFatal, which commits a table target only once store_flushed is set;
    // without it the partial table would be dropped.
    FlushStore();
    ReportFatal("\n!!! %s !!!", {Msg::MSG_FILE_TOO_BIG});
}

void StopOutOfMemory() {
    host::ReleaseMemoryReserve(); // room for the table's last write and the message
    FlushStore();
    ReportFatal("\n!!! %s !!!", {Msg::MSG_OUT_OF_MEMORY});
}

void StopSourceFormat() {
    FlushStore(); // nothing to write while the header line is read
    ReportFatal("\n!!! %s%s%s !!!", {Msg::MSG_SOURCE_FILE, Msg::MSG_FORMAT, Msg::MSG_ERROR});
}

void StopTextCode(int16_t code_set) {
    ReportFatal("\n!!! %s%s [%2d] %s !!!", {Msg::MSG_TEXT_FILE, Msg::MSG_CODE, code_set, Msg::MSG_NOT_IN_SYSTEM});
}

void StopEngineError(table::Error e) {
    switch (e) {
    // No break is needed after these calls, as none of them returns.
    case table::Error::TableFormat: StopTableFormat();
    case table::Error::FileTooBig: StopFileTooBig();
    case table::Error::OutOfMemory: StopOutOfMemory();
    case table::Error::NotATable:
    case table::Error::HeaderCutShort:
    case table::Error::UnknownType: StopTableFormat();
    case table::Error::SourceFormat:
    case table::Error::TypeMismatch:
    case table::Error::None: break;
    }
    // Reached by the cases that break; it also keeps this [[noreturn]] function from running off
    // its end.
    StopSourceFormat();
}

} // namespace lexvan
