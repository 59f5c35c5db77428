#include "orm/list_import.hpp"

#include <algorithm>

namespace zeltra::orm {
namespace {

// The stored records of T, read once for both what a preview needs of them: their
// keys and the highest id, above which every id is one the import made.
template <class T>
Result<std::unordered_set<std::string>> readStored(const store::DB& db, std::uint64_t& last) {
  std::vector<T> stored;
  if (auto error = db.Find(stored).Err()) return *error;
  std::unordered_set<std::string> keys;
  for (const T& record : stored) {
    last = std::max(last, record.ID);
    keys.insert(SameRecordKey(record));
  }
  return keys;
}

}  // namespace

template <class T>
Result<std::unordered_set<std::string>> StoredKeys(const store::DB& db) {
  std::uint64_t last = 0;
  return readStored<T>(db, last);
}

template <class T>
Result<Repeats> FindRepeats(const store::DB& db, const datasource::Importer& rows) {
  auto stored = StoredKeys<T>(db);
  if (!stored) return stored.error();
  return Repeats(FirstRowsOfRecords<T>(rows, *stored));
}

template <class T>
Result<void> ImportRows(const store::DB& db, const datasource::Importer& rows, ImportCounts& counts,
                        const Repeats* skip) {
  Importable<T> importable;
  if (skip == nullptr) return Import(db, importable, rows, counts);
  return Import(db, importable, rows, counts,
                [skip](const datasource::Row& row) { return skip->Repeated(row.Index()); });
}

namespace {

// The preview on a transaction that its caller rolls back.
template <class T>
Result<ImportPreview<T>> previewOn(const store::Tx& tx, const datasource::Importer& rows,
                                   bool skipStored, std::size_t listed) {
  ImportPreview<T> preview;
  std::uint64_t last = 0;
  auto stored = readStored<T>(tx, last);
  if (!stored) return stored.error();
  preview.repeats = Repeats(FirstRowsOfRecords<T>(rows, *stored));

  // The rows the import goes on to create, by index, and those it passes over. The
  // import sees the rows in two ranges, each counting from 0, so the index is
  // counted here.
  std::vector<std::uint32_t> kept;
  kept.reserve(rows.Size());
  std::uint32_t next = 0;
  auto visit = [&](const datasource::Row&) {
    const std::uint32_t index = next++;
    if (skipStored && preview.repeats.Repeated(index)) {
      preview.skippedRows.push_back(index);
      return true;
    }
    kept.push_back(index);
    return false;
  };
  Importable<T> importable;
  const std::size_t shownRows = std::min(rows.Size(), listed);
  ImportCounts shownCounts, restCounts;
  auto imported =
      Import(tx, importable, datasource::RowRange(rows, 0, shownRows), shownCounts, visit);
  // Every created row makes one record, so ids above the last one are the rows'.
  std::vector<T> created;
  if (auto error = tx.Where("id > ?", last).Find(created).Err()) return *error;
  std::sort(created.begin(), created.end(), [](const T& a, const T& b) { return a.ID < b.ID; });
  for (std::size_t i = 0; i < created.size(); ++i) {
    preview.repeated += preview.repeats.Repeated(kept[i]) ? 1 : 0;
    preview.listed.push_back({std::move(created[i]), kept[i]});
  }
  if (imported && shownRows < rows.Size()) {
    imported = Import(tx, importable, datasource::RowRange(rows, shownRows, rows.Size()),
                      restCounts, visit);
    // The rows of the rest that were created: the first kept ones after those listed
    // (a failing row was kept, but not created).
    for (std::size_t k = created.size(); k < created.size() + restCounts.created; ++k) {
      preview.repeated += preview.repeats.Repeated(kept[k]) ? 1 : 0;
    }
  }
  preview.created = created.size() + restCounts.created;
  if (!imported) {
    preview.failedRow =
        shownCounts.created + shownCounts.skipped + restCounts.created + restCounts.skipped;
    preview.failure = std::move(imported).error();
  }
  return preview;
}

}  // namespace

template <class T>
Result<ImportPreview<T>> PreviewImport(const store::DB& db, const datasource::Importer& rows,
                                       bool skipStored, std::size_t listed) {
  return db.RolledBackTransaction(
      [&](const store::Tx& tx) { return previewOn<T>(tx, rows, skipStored, listed); });
}

// The three list records, the only ones with a SameRecordKey.
template Result<std::unordered_set<std::string>> StoredKeys<Teacher>(const store::DB&);
template Result<Repeats> FindRepeats<Teacher>(const store::DB&, const datasource::Importer&);
template Result<void> ImportRows<Teacher>(const store::DB&, const datasource::Importer&,
                                          ImportCounts&, const Repeats*);
template Result<ImportPreview<Teacher>> PreviewImport<Teacher>(const store::DB&,
                                                               const datasource::Importer&, bool,
                                                               std::size_t);
template Result<std::unordered_set<std::string>> StoredKeys<Class>(const store::DB&);
template Result<Repeats> FindRepeats<Class>(const store::DB&, const datasource::Importer&);
template Result<void> ImportRows<Class>(const store::DB&, const datasource::Importer&,
                                        ImportCounts&, const Repeats*);
template Result<ImportPreview<Class>> PreviewImport<Class>(const store::DB&,
                                                           const datasource::Importer&, bool,
                                                           std::size_t);
template Result<std::unordered_set<std::string>> StoredKeys<Subject>(const store::DB&);
template Result<Repeats> FindRepeats<Subject>(const store::DB&, const datasource::Importer&);
template Result<void> ImportRows<Subject>(const store::DB&, const datasource::Importer&,
                                          ImportCounts&, const Repeats*);
template Result<ImportPreview<Subject>> PreviewImport<Subject>(const store::DB&,
                                                               const datasource::Importer&, bool,
                                                               std::size_t);

}  // namespace zeltra::orm
