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

// The table store (lexvan/store.cpp).
int16_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n);
int16_t ReadRecord(std::FILE* stream, uint8_t* destination, std::size_t room);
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
int16_t ReadTextLine(std::FILE* stream, uint8_t* buffer);
void ParseTextHeader();
uint16_t ParseCharacterList(uint8_t* text);
uint16_t ParsePhraseList(uint8_t* text);
void ImportLines();
void ImportNewTable();
void ImportArray();
void MergeTable();
void MergeArray();

// Record insertion (lexvan/insert.cpp).
void StoreLine();
int16_t FindRecord();
void AppendRecord(int16_t block, uint32_t offset);
void CheckLastBlock(uint32_t used);
void MergeIntoRecord(int16_t block, uint32_t data_offset, uint16_t added, int32_t index_entry);
void SpillBlock(int16_t block);
void DeleteBytes(int16_t block, uint32_t position, uint32_t n);
void MoveBytes(uint8_t* destination, const uint8_t* source, uint32_t n);
uint16_t FindCharacter(const uint8_t* character, const uint8_t* block_base, uint32_t data_offset, uint16_t length);

} // namespace lexvan
