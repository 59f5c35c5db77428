// The imports of the lists of teachers, classes and subjects: a record per row of a
// file, with the office's choice to pass over the rows that repeat a stored record
// or an earlier row, and the preview, which runs the same import on a transaction to
// show what it would create. Defined for Teacher, Class and Subject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datasource/importer.hpp"
#include "orm/records.hpp"
#include "orm/rows.hpp"
#include "orm/same_record.hpp"
#include "platform/error/error.hpp"
#include "platform/store/db.hpp"

namespace zeltra::orm {

// The keys (SameRecordKey) of the records of T that db holds.
template <class T>
Result<std::unordered_set<std::string>> StoredKeys(const store::DB& db);

// What each row of an import repeats, found before anything is written.
class Repeats {
 public:
  Repeats() = default;
  // From FirstRowsOfRecords.
  explicit Repeats(std::vector<std::uint32_t> firstRows) : first_(std::move(firstRows)) {}

  // Whether row `index` would make a record stored already or made by an earlier row.
  bool Repeated(std::size_t index) const { return first_[index] != index; }
  // Whether that record is a stored one.
  bool OfStored(std::size_t index) const { return first_[index] == kStoredRecord; }
  // The earlier row whose record a repeated row makes again, when it is no stored one.
  std::size_t FirstRow(std::size_t index) const { return first_[index]; }

 private:
  std::vector<std::uint32_t> first_;
};

// The repeats of `rows` against the records of T that db holds.
template <class T>
Result<Repeats> FindRepeats(const store::DB& db, const datasource::Importer& rows);

// Creates a T per row of `rows` through db, in order, counting as it goes; with
// `skip`, passes over the rows it holds repeated. Stops at the first row that fails
// and returns its error: the rows before it stay stored.
template <class T>
Result<void> ImportRows(const store::DB& db, const datasource::Importer& rows, ImportCounts& counts,
                        const Repeats* skip = nullptr);

// What the import of a file would do, as the preview found it.
template <class T>
struct ImportPreview {
  // One record the import created, as stored, and the row it came from.
  struct Created {
    T record;
    std::size_t row = 0;
  };
  Repeats repeats;                         // of every row
  std::vector<std::uint32_t> skippedRows;  // passed over for the choice to skip, in order
  std::vector<Created> listed;             // the records of the first rows, in row order
  std::size_t created = 0;                 // records the import created, listed or not
  std::size_t repeated = 0;                // of them, those whose row repeats
  std::optional<std::size_t> failedRow;    // the row that failed, if one did
  Error failure;                           // its error
};

// Runs the import of `rows` as ImportRows would (with `skipStored`, over the repeats
// of FindRepeats) on a transaction that is always rolled back, and reads back there
// the records that the first `listed` rows created; the rows after them are only
// imported, so that a long file costs no more than the rows listed. The preview thus
// cannot differ from the import, and writes nothing. A failing row is part of the
// preview; the result's error is a failed read of the store.
template <class T>
Result<ImportPreview<T>> PreviewImport(const store::DB& db, const datasource::Importer& rows,
                                       bool skipStored, std::size_t listed);

}  // namespace zeltra::orm
