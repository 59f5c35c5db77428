// Records from imported rows: one Create per importable record type, and the loop
// that feeds an import source's rows to one of them.
#pragma once

#include <cstddef>
#include <functional>

#include "datasource/importer.hpp"
#include "orm/records.hpp"
#include "platform/error/error.hpp"
#include "platform/store/db.hpp"

namespace zeltra::orm {

// Builds one fresh T from row and stores it through db. Defined for Class, Subject,
// Teacher, Director, Student, Administrative, TheBoss and Department. A missing key
// gives an ErrorCode::kInvalid error and stores nothing; a store step that fails
// gives the store's code with "Error in <step>: <store's message>", e.g. "Error in
// creating <type>: ..."; a look-up that finds nothing is no failure.
template <typename T>
Result<void> Create(const store::DB& db, const datasource::Row& row);

template <>
Result<void> Create<Class>(const store::DB& db, const datasource::Row& row);
template <>
Result<void> Create<Subject>(const store::DB& db, const datasource::Row& row);
// The teacher's own hook generates its user name, password digest and e-mail.
template <>
Result<void> Create<Teacher>(const store::DB& db, const datasource::Row& row);
template <>
Result<void> Create<Director>(const store::DB& db, const datasource::Row& row);
template <>
Result<void> Create<Student>(const store::DB& db, const datasource::Row& row);
// Role from "role" by exact text; any other text, or none, gives 6.
template <>
Result<void> Create<Administrative>(const store::DB& db, const datasource::Row& row);
// With "role" exactly "boss", a new head of staff from "name" and "surname".
// Otherwise the teacher whose user name is "username" is tied to the first head of
// staff; a row that names no stored teacher changes nothing.
template <>
Result<void> Create<TheBoss>(const store::DB& db, const datasource::Row& row);
// A department named "name" holding the stored subjects named in "subjects", a
// comma-separated list whose entries are trimmed; entries that name no subject are
// skipped. Every teacher linked to a subject of one of those names joins it.
template <>
Result<void> Create<Department>(const store::DB& db, const datasource::Row& row);

// The row-to-record operation of T behind the import source interface.
template <typename T>
class Importable final : public datasource::Importable {
 public:
  Result<void> Create(const store::DB& db, const datasource::Row& row) override {
    return orm::Create<T>(db, row);
  }
};

// Creates one record per row of importer, in order, on currDB. Stops at the first
// row that fails and returns its error; the rows before it stay stored, since no
// transaction spans the loop.
Result<void> Import(datasource::Importable& importable, const datasource::Importer& importer);
// The same on db, e.g. a transaction's handle.
Result<void> Import(const store::DB& db, datasource::Importable& importable,
                    const datasource::Importer& importer);
// How far an import went: rows stored and rows passed over. Their sum is the index of
// the failing row when one fails.
struct ImportCounts {
  std::size_t created = 0;
  std::size_t skipped = 0;
};
// The same, counting as it goes; a row for which `skip` answers true is passed over.
Result<void> Import(const store::DB& db, datasource::Importable& importable,
                    const datasource::Importer& importer, ImportCounts& counts,
                    const std::function<bool(const datasource::Row&)>& skip = {});

}  // namespace zeltra::orm
