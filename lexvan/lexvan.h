// SPDX-License-Identifier: Apache-2.0
// The converter's routines, by area. All work on the global ConverterState.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lexvan/state.h"

namespace lexvan {

// Start-up, command line, mode selection and exit (lexvan/main_flow.cpp).
int Run(int argc, char** argv); // the whole program; returns the exit status
int16_t QueryMessageLanguage();
void SaveAndSetCodeSets();
void RestoreCodeSets();
void ProbeCodeSets();
int16_t IsCodeSetAvailable(int16_t code_set);
int16_t CompareNames(const char* a, const char* b);

// Table file header and the export's code set (lexvan/table_header.cpp).
int16_t OpenTableHeader(std::FILE* stream);
void ResolveOutputCodeSet();

// The table store (lexvan/store.cpp), on state.engine. The engine's routines
// that work on no state are the converter's as they are.
using table::CompareBytes;
using table::FindCharacter;
using table::MoveBytes;
void LoadTable(std::FILE* stream);
// The same for a store that is only read in order (no key index, no record
// locations).
void LoadTableToRead(std::FILE* stream);
void AllocateBlock(int16_t n);
void FlushStore();
void WriteTableHeader();

// Export (lexvan/export.cpp).
void WriteTextHeader();
void ExportCharacters();
void ExportPhrases();
void ExportArray();

// Text import and merge (lexvan/import.cpp).
int16_t ReadTextLine(uint8_t* buffer); // from the source in memory
void ParseTextHeader();
uint16_t ParseCharacterList(uint8_t* text);
uint16_t ParsePhraseList(uint8_t* text);
void ImportLines();
void ImportNewTable();
void ImportArray();
void MergeTable();
void MergeArray();

// Record insertion (lexvan/insert.cpp); the rest of the insertion routines
// (MergeIntoRecord, SpillBlock...) are the engine's, on state.engine.
void StoreLine();
int16_t FindRecord();

} // namespace lexvan
