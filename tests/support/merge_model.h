// SPDX-License-Identifier: Apache-2.0
// The merge of one text's lines into a table, modelled on plain strings: the
// records in table order, each with the count of its data bytes that the
// run has added, each line merged by the documented steps
// (merge_reference.h). No blocks and no spills: the model says what each
// key's record holds, not where it lies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qltest {

struct ModelRecord {
    std::string key;  // two bytes as in the text (bit 7 of the first set)
    std::string data; // as stored
    std::size_t added = 0;
};

class MergeModel {
public:
    explicit MergeModel(bool phrases) : phrases_(phrases) {}
    // A table's records, none of them added by the run.
    void Load(const std::vector<ModelRecord>& records) { records_ = records; }
    // A line's record data (as the line parsers give it): merged into the
    // first record of its key, or a new record at the end.
    void Add(const std::string& key, const std::string& line);
    const std::vector<ModelRecord>& records() const { return records_; }
    // The first record of the key; nullptr when there is none.
    const ModelRecord* Find(const std::string& key) const;

private:
    bool phrases_;
    std::vector<ModelRecord> records_;
};

// One line's entries merged into one record by the documented steps.
void MergeLine(ModelRecord& record, const std::string& line, bool phrases);

} // namespace qltest
