// What a source of imported rows offers to the code that turns rows into records.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/store/db.hpp"

namespace zeltra::datasource {

class Importer;

// One imported record, a view into its source, valid while the source lives.
class Row {
 public:
  Row(const Importer& source, std::size_t index) : source_(&source), index_(index) {}

  // The text under field name `key`, or nothing when the row lacks it (an empty text
  // counts as present).
  std::optional<std::string_view> Find(std::string_view key) const;
  // Where the row stands in its source, from 0.
  std::size_t Index() const { return index_; }

 private:
  const Importer* source_;
  std::size_t index_;
};

// A source of rows.
class Importer {
 public:
  virtual ~Importer() = default;

  virtual std::size_t Size() const = 0;
  // Row `index`'s text under `key`, or nothing when the row lacks it.
  virtual std::optional<std::string_view> Cell(std::size_t index, std::string_view key) const = 0;

  // The rows in source order, the same on every call: for (Row row : source.Records()).
  class Rows {
   public:
    class Iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = Row;
      using difference_type = std::ptrdiff_t;
      Iterator(const Importer& source, std::size_t index) : source_(&source), index_(index) {}
      Row operator*() const { return Row(*source_, index_); }
      Iterator& operator++() {
        ++index_;
        return *this;
      }
      bool operator==(const Iterator& other) const { return index_ == other.index_; }

     private:
      const Importer* source_;
      std::size_t index_;
    };
    explicit Rows(const Importer& source) : source_(source) {}
    Iterator begin() const { return Iterator(source_, 0); }
    Iterator end() const { return Iterator(source_, source_.Size()); }
    std::size_t size() const { return source_.Size(); }
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t index) const { return Row(source_, index); }

   private:
    const Importer& source_;
  };
  Rows Records() const { return Rows(*this); }
};

inline std::optional<std::string_view> Row::Find(std::string_view key) const {
  return source_->Cell(index_, key);
}

// Rows made elsewhere, each its own map of field name to text.
class RowList final : public Importer {
 public:
  using Fields = std::map<std::string, std::string, std::less<>>;
  explicit RowList(std::vector<Fields> rows) : rows_(std::move(rows)) {}

  std::size_t Size() const override { return rows_.size(); }
  std::optional<std::string_view> Cell(std::size_t index, std::string_view key) const override {
    auto found = rows_[index].find(key);
    if (found == rows_[index].end()) return std::nullopt;
    return found->second;
  }

 private:
  std::vector<Fields> rows_;
};

// Rows [begin, end) of another source, which must outlive it.
class RowRange final : public Importer {
 public:
  RowRange(const Importer& source, std::size_t begin, std::size_t end)
      : source_(&source), begin_(begin), end_(end) {}

  std::size_t Size() const override { return end_ - begin_; }
  std::optional<std::string_view> Cell(std::size_t index, std::string_view key) const override {
    return source_->Cell(begin_ + index, key);
  }

 private:
  const Importer* source_;
  std::size_t begin_, end_;
};

// A record type that can be built and stored from one row.
class Importable {
 public:
  virtual ~Importable() = default;

  // Builds one fresh record from row and stores it through db; an error names
  // what the row lacks.
  virtual Result<void> Create(const store::DB& db, const Row& row) = 0;
};

}  // namespace zeltra::datasource
