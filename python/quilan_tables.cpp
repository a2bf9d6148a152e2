// SPDX-License-Identifier: Apache-2.0
// quilan_tables: the association tables for Python, on the public headers of
// the table library, the code sets and the host layer's safe file alone: types
// converted, the library's errors raised, its rules as qltab applies them.
// save installs no signal handler: Python's SIGINT handler notes the signal,
// and the interrupt check ends a write or a wait that it cuts short, the
// target as it was. A character without a scalar is U+F0000 plus its code.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "host/cleanup.h"
#include "host/safe_file.h"
#include "table/format.h"
#include "table/table.h"
#include "table/text_format.h"

namespace py = pybind11;
namespace cs = codesets;
using table::TableType;

namespace {

constexpr std::size_t INPUT_LIMIT = std::size_t{2} << 20; // far above any table (three blocks)
constexpr std::size_t LINE_LIMIT = 256;                   // qltab's: a line in its legacy form, its CR included
constexpr uint8_t UTF8 = 0xFF;                            // to_text's UTF-8, beside the legacy code sets
constexpr char32_t NO_SCALAR = 0xF0000;                   // + the code of a character without a scalar

const char* const ERROR_CODES[] = {"None",      "TableFormat",    "FileTooBig",  "OutOfMemory", "SourceFormat",
                                   "NotATable", "HeaderCutShort", "UnknownType", "TypeMismatch"};
// Why a record was left out: the session's reasons, and NoCode (a character
// without an internal code, which qltab's text reader leaves out).
const char* const REASONS[] = {"None", "NoEntries", "Malformed", "TooLong"};
// Why SafeFile refused, by FileProblem (None and System, "": the system's error).
// clang-format off
const char* const PROBLEMS[] = {"", "", "another user's file (shared directory)", "another user's FIFO",
    "another user's link", "over ulimit -f", "over 64 MiB, not a table", "over 64 MiB, no room for a copy"};
// clang-format on

PyObject* g_error = nullptr; // quilan_tables.Error, for the interpreter's life

[[noreturn]] void Raise(table::Error e, std::size_t offset) {
    py::object error = py::reinterpret_borrow<py::object>(g_error)(table::ErrorName(e));
    error.attr("code") = ERROR_CODES[static_cast<int>(e)];
    error.attr("offset") = offset;
    PyErr_SetObject(g_error, error.ptr());
    throw py::error_already_set();
}

// The safe file layer's interrupt check: the signals Python noted, handled
// (its SIGINT handler raises KeyboardInterrupt, which stays set).
bool PythonSignalled() {
    py::gil_scoped_acquire gil;
    return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
}

char32_t Scalar(uint16_t code) {
    static const uint16_t* const to = cs::ToUnicodeTable(cs::CODE_SET_INTERNAL);
    const std::size_t i = cs::WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
    return i == cs::NOT_WIDE || to[i] == 0 ? NO_SCALAR + code : to[i];
}

std::u32string EntryText(const table::Entry& e) {
    std::u32string s;
    for (std::size_t i = 0; i < e.size(); ++i) s += Scalar(e[i]);
    return s;
}

int CheckedCodeSet(int set) {
    if (set == 0 || set == 11 || set == 13 || set == table::CODE_SET_NATIVE) return set;
    throw py::value_error("code set " + std::to_string(set) + ": not 0 (Big5), 11 (EUC-KR), 13 (GB 2312), 15 (none)");
}

struct PyTable {
    explicit PyTable(table::Table t) : table(std::move(t)) {}
    table::Table table;
    std::vector<std::pair<std::size_t, std::string>> left_out; // of the last build or merge: index, reason
};

std::string FileBytes(const PyTable& t) {
    const table::Result<std::vector<uint8_t>> bytes = t.table.Serialize();
    if (!bytes.ok()) Raise(bytes.error().code, 0);
    return {bytes.value().begin(), bytes.value().end()};
}

// The end of a build's or a merge's session; stop: the record at which it stopped.
void Finish(table::Session& s, long stop) {
    const table::Session::Outcome o = s.Finish();
    if (!o.ok()) Raise(o.result.error, static_cast<std::size_t>(std::max(stop, 0L)));
}

PyTable FromBytes(std::string_view bytes) {
    table::Result<table::Table> t = table::Table::Load({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!t.ok()) Raise(t.error().code, t.error().offset);
    return PyTable(std::move(t).value());
}

// Read by Python's io, which retries an interrupted read and raises what a
// signal's handler raises.
PyTable Load(const py::object& path) {
    py::object file = py::module_::import("io").attr("open")(path, "rb");
    const std::string bytes = file.attr("read")(INPUT_LIMIT + 1).cast<std::string>();
    file.attr("close")();
    if (bytes.size() > INPUT_LIMIT) Raise(table::Error::FileTooBig, bytes.size());
    return FromBytes(bytes);
}

py::list Records(const PyTable& t) {
    py::list out;
    for (const table::Record r : t.table.records()) {
        py::list entries;
        for (const table::Entry e : r.entries()) entries.append(EntryText(e));
        const auto d = r.data(); // an array table's record: its key's code and its bytes
        out.append(t.table.type() == TableType::Array
                       ? py::make_tuple(r.key(), py::bytes(reinterpret_cast<const char*>(d.data()), d.size()))
                       : py::make_tuple(std::u32string(1, Scalar(r.key())), entries));
    }
    return out;
}

// Every record of the character's key in table order, a key at another code
// of the same character included (qltab lookup).
py::list Lookup(const PyTable& t, const std::u32string& ch) {
    const uint16_t code = ch.size() == 1 ? cs::FromUnicode(cs::CODE_SET_INTERNAL, ch[0]) : 0;
    if (code == 0 || t.table.type() == TableType::Array) throw py::value_error("not one character of the table's");
    py::list out;
    for (const table::Record r : t.table.records()) {
        if (r.key() != code && Scalar(r.key()) != ch[0]) continue;
        for (const table::Entry e : r.entries()) out.append(EntryText(e));
    }
    return out;
}

uint8_t EncodingOf(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "utf-8" || name == "utf8") return UTF8;
    if (name == "big5" || name == "cp950") return cs::CODE_SET_BIG5;
    if (name == "gb2312" || name == "euc-cn" || name == "gb") return cs::CODE_SET_GB;
    if (name == "euc-kr" || name == "ksx1001" || name == "euckr") return cs::CODE_SET_KOREAN;
    throw py::value_error("encoding " + name + ": not one of utf-8, big5, gb2312 and euc-kr");
}

// What a character is written as: its scalar (UTF-8) or its code; 0: none.
uint32_t ValueOf(uint16_t code, uint8_t set) {
    if (set != UTF8) return cs::ConvertCode(cs::CODE_SET_INTERNAL, set, code);
    return Scalar(code) >= NO_SCALAR ? 0 : Scalar(code);
}

// A value written: two bytes of a code, or a scalar (U+0080-U+FFFF) in UTF-8.
void Put(std::string& out, uint32_t v, uint8_t set) {
    if (set == UTF8 && v >= 0x800) out += static_cast<char>(0xE0 | v >> 12);
    out += static_cast<char>(set != UTF8 ? v >> 8 : v >= 0x800 ? 0x80 | (v >> 6 & 0x3F) : 0xC0 | v >> 6);
    out += static_cast<char>(set != UTF8 ? v & 0xFF : 0x80 | (v & 0x3F));
}

// The text, laid out as the export lays it out (table/text_format.h), leaving
// out what it leaves out: a record whose key the encoding lacks; UTF-8, a
// character (and a record left empty); legacy, a characters record that does
// not convert whole; a phrase that does not.
py::bytes ToText(const PyTable& self, const std::string& encoding) {
    const table::Table& t = self.table;
    const uint8_t set = EncodingOf(encoding);
    const bool utf8 = set == UTF8;
    const bool characters = t.type() == TableType::Characters;
    const int type = static_cast<int>(t.type());
    CheckedCodeSet(t.code_set()); // its text would name a code set that no build takes
    if (t.type() == TableType::Array && utf8) throw py::value_error("an array table's text is qltab's (qltab export)");
    if (t.type() == TableType::Array) return py::bytes(""); // lexvan writes an empty text
    const table::TextHeaderLine h = table::WriteTextHeader(set, type);
    std::string out = utf8 ? "/UTF8 /CS" + std::to_string(t.code_set()) + " /TF" + std::to_string(type) + "\n"
                           : std::string(reinterpret_cast<const char*>(h.bytes.data()), h.size);
    const std::string start = utf8 ? "" : "\r\n";
    const std::string end = utf8 ? "\n" : "";
    std::vector<std::vector<uint32_t>> entries;
    for (const table::Record r : t.records()) {
        const uint32_t key = ValueOf(r.key(), set);
        entries.clear();
        bool whole = true;
        for (const table::Entry e : r.entries()) {
            std::vector<uint32_t> values;
            for (std::size_t i = 0; i < e.size() && ValueOf(e[i], set) != 0; ++i) values.push_back(ValueOf(e[i], set));
            whole = whole && values.size() == e.size();
            if (values.size() == e.size()) entries.push_back(std::move(values));
        }
        if (key == 0 || (characters && (utf8 ? entries.empty() : !whole))) continue;
        if (characters && entries.empty()) out += start + std::string{char(key >> 8), char(key)} + " "; // legacy
        table::PhraseLines lines;
        bool open = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const uint32_t bytes = static_cast<uint32_t>(2 * entries[i].size());
            if (characters ? i % (table::LINE_DATA_MAX / 2) == 0 : lines.Next(bytes)) {
                out += (open ? end : "") + start;
                Put(out, key, set);
                if (characters) out += ' ';
                open = true;
            }
            if (!characters) out += ' ';
            for (const uint32_t v : entries[i]) Put(out, v, set);
        }
        if (open) out += end;
    }
    return py::bytes(utf8 ? out : out + "\r\n\x1A");
}

// A record's key or entry: TypeError for what is not a str, ValueError for a
// str that holds a lone surrogate (no character of any table).
std::u32string TextOf(const py::handle h) {
    if (!py::isinstance<py::str>(h)) throw py::type_error("a record's key and entries are str");
    try {
        return h.cast<std::u32string>();
    } catch (const py::cast_error&) {
        throw py::value_error("a lone surrogate is not a character");
    }
}

// The records, each as a text line, into the session, what it left out into
// left_out; the index of the first record it could not store (Full, Failed), or -1.
long AddRecords(table::Session& s, TableType type, const py::iterable& records, PyTable& into) {
    into.left_out.clear();
    long index = -1;
    long stop = -1;
    const bool phrases = type == TableType::Phrases;
    for (const py::handle record : records) {
        ++index;
        if (!py::isinstance<py::sequence>(record) || py::len(record) != 2)
            throw py::type_error("a record is (key, entries)");
        const std::u32string key_text = TextOf(record[py::int_(0)]);
        const py::object entries = record[py::int_(1)];
        if (key_text.size() != 1) throw py::value_error("a record's key is one character");
        if (phrases && py::isinstance<py::str>(entries)) throw py::type_error("phrases come as a list of str");
        std::vector<std::vector<uint16_t>> codes;
        std::size_t legacy = 3; // the line in its legacy form: key, CR, a blank before the entries or each phrase
        const char* why = nullptr;
        for (const py::handle item : entries) {
            const std::u32string text = TextOf(item);
            legacy += phrases || codes.empty() ? 1 : 0;
            if (phrases) codes.emplace_back();
            if (text.empty() && phrases) why = "Malformed"; // two blanks in a row
            for (const char32_t c : text) {
                if (!phrases) codes.emplace_back();
                codes.back().push_back(cs::FromUnicode(cs::CODE_SET_INTERNAL, c));
                if (codes.back().back() == 0 && why == nullptr) why = "NoCode";
                legacy += 2;
            }
        }
        const uint16_t key = cs::FromUnicode(cs::CODE_SET_INTERNAL, key_text[0]);
        if (key == 0 && why == nullptr) why = "NoCode";
        if (legacy > LINE_LIMIT) why = "TooLong";
        table::AddResult r;
        if (why == nullptr) r = s.AddEntries(key, codes);
        if (r.kind == table::AddResult::Kind::Dropped) why = REASONS[static_cast<int>(r.reason)];
        if (why != nullptr) into.left_out.emplace_back(static_cast<std::size_t>(index), why);
        if (stop < 0 && (r.kind == table::AddResult::Kind::Full || r.kind == table::AddResult::Kind::Failed)) {
            stop = index; // a new table's session goes on to its second placement
        }
    }
    return stop;
}

PyTable Build(int type, int code_set, const py::iterable& records) {
    if (type != 0 && type != 1)
        throw py::value_error("a table of type 0 or 1 (an array table is built by qltab build)");
    table::Header h;
    h.type = static_cast<TableType>(type);
    h.code_set = static_cast<uint8_t>(CheckedCodeSet(code_set));
    table::Result<table::Table> t = table::Table::New(h);
    if (!t.ok()) Raise(t.error().code, 0);
    PyTable out(std::move(t).value());
    table::Session s = out.table.Merge(h.type, h.code_set, table::Placement::NewTable);
    Finish(s, AddRecords(s, h.type, records, out));
    return out;
}

// Into the table as its file holds it (qltab merge loads the file); the
// table takes the code set (its own by default); a failure leaves it as it was.
void Merge(PyTable& self, const py::iterable& records, const py::object& code_set) {
    const int set = CheckedCodeSet(code_set.is_none() ? self.table.code_set() : code_set.cast<int>());
    if (self.table.type() == TableType::Array) throw py::value_error("an array table takes no records");
    PyTable copy = FromBytes(FileBytes(self));
    table::Session s = copy.table.Merge(self.table.type(), static_cast<uint8_t>(set));
    Finish(s, AddRecords(s, self.table.type(), records, copy));
    self = std::move(copy);
}

void Save(const PyTable& self, const py::object& path_object) {
    const std::string path = py::module_::import("os").attr("fsencode")(path_object).cast<std::string>();
    if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte"); // as open() says
    const std::string bytes = FileBytes(self);
    host::SafeFile file;
    bool ok = false;
    {
        py::gil_scoped_release unlocked; // a FIFO's reader may take its time; other threads run meanwhile
        ok = file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
        if (!ok) file.Abandon();
    }
    if (ok) return;
    const char* problem = PROBLEMS[static_cast<int>(file.problem())];
    std::string what = *problem != '\0' ? problem : std::strerror(file.error());
    if (file.damaged()) {
        what += "; the file is damaged, its old contents kept in " +
                (file.kept_copy().empty() ? "no copy" : file.kept_copy());
        host::ReleaseHeldSignals(); // held from the failed restore on, until it is said
    }
    if (PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0) throw py::error_already_set(); // the signal's
    const py::object e = py::module_::import("builtins").attr("OSError")(file.error(), what, path_object);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr()); // its subclass by errno
    throw py::error_already_set();
}

} // namespace

PYBIND11_MODULE(quilan_tables, m) {
    m.doc() = "Association tables of the Quilan input system: load, read, build, merge, export and save them.";
    g_error = PyErr_NewExceptionWithDoc("quilan_tables.Error",
                                        "The table library's failure: code names it; offset is the byte where a load "
                                        "found it, or the record where a build or a merge stopped.",
                                        nullptr, nullptr);
    m.attr("Error") = py::reinterpret_borrow<py::object>(g_error);
    host::SetInterruptCheck(&PythonSignalled);

    py::class_<PyTable>(m, "Table", "An association table (characters 0, phrases 1, array 2).")
        .def_property_readonly("type", [](const PyTable& t) { return static_cast<int>(t.table.type()); })
        .def_property_readonly("code_set", [](const PyTable& t) { return static_cast<int>(t.table.code_set()); })
        .def_property_readonly("records", &Records, "[(key, [entry, ...]), ...] in table order")
        .def_readonly("left_out", &PyTable::left_out, "[(index, reason), ...] of the last build or merge")
        .def("__len__", [](const PyTable& t) { return t.table.record_count(); })
        .def("lookup", &Lookup, py::arg("char"), "The entries of every record of the character's key.")
        .def("to_text", &ToText, py::arg("encoding") = "utf-8", "The text (bytes): qltab's UTF-8, or lexvan's.")
        .def("to_bytes", [](const PyTable& t) { return py::bytes(FileBytes(t)); })
        .def("merge", &Merge, py::arg("records"), py::arg("code_set") = py::none())
        .def("save", &Save, py::arg("path"), "Replaces the file safely (a temporary file, fsync, rename).")
        .def_static("build", &Build, py::arg("type"), py::arg("code_set"), py::arg("records"))
        .def_static("from_bytes", [](const py::bytes& b) { return FromBytes(std::string_view(b)); });
    m.def("load", &Load, py::arg("path"), "The table file at path.");
}
