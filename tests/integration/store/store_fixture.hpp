// What the store tests share: a record type whose hooks report to the test, a
// fixture that gives every case a freshly migrated database of its program, and
// small helpers to look at rows behind the store's back.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <boost/describe.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orm/records.hpp"
#include "platform/log/log.hpp"
#include "platform/store/db.hpp"
#include "support/test_database.hpp"

namespace zeltra::storetest {

// A record whose hooks call `onHook` with their name and the handle they were given.
// `onHook` is not described, so the store neither reads nor writes it.
struct Note : store::RecordBase {
  std::string Title;
  std::int64_t Count = 0;
  std::uint64_t FolderID = 0;

  std::function<void(std::string_view hook, Note& self, const store::DB& tx)> onHook;

  void BeforeSave(const store::DB& tx) { call("BeforeSave", tx); }
  void BeforeCreate(const store::DB& tx) { call("BeforeCreate", tx); }
  void AfterCreate(const store::DB& tx) { call("AfterCreate", tx); }
  void BeforeUpdate(const store::DB& tx) { call("BeforeUpdate", tx); }
  void AfterUpdate(const store::DB& tx) { call("AfterUpdate", tx); }
  void AfterSave(const store::DB& tx) { call("AfterSave", tx); }
  void BeforeDelete(const store::DB& tx) { call("BeforeDelete", tx); }
  void AfterDelete(const store::DB& tx) { call("AfterDelete", tx); }

 private:
  void call(std::string_view hook, const store::DB& tx) {
    if (onHook) onHook(hook, *this, tx);
  }
};
BOOST_DESCRIBE_STRUCT(Note, (store::RecordBase), (Title, Count, FolderID))

// A record without hooks that owns notes, for has-many steps on a plain record.
struct Folder : store::RecordBase {
  std::string Name;
  std::optional<std::vector<Note>> Notes;  // has-many through notes.folder_id
};
BOOST_DESCRIBE_STRUCT(Folder, (store::RecordBase), (Name, Notes))

}  // namespace zeltra::storetest

template <>
struct zeltra::store::Schema<zeltra::storetest::Folder> {
  static constexpr Relation kRelations[] = {HasMany("Notes", "folder_id")};
};

namespace zeltra::storetest {

// Whether a store call compiles with these arguments: names that are no members,
// relations of another record and values of another type are refused.
template <typename Relation>
constexpr bool CanPreload = requires(const store::DB& db, Relation relation) {
  db.Preload(relation);
};
template <typename Owner, typename Target, typename Relation>
constexpr bool CanRelate = requires(const store::DB& db, Owner& owner, std::vector<Target>& list,
                                    Relation relation) {
  db.For(owner).Related(list, relation);
};
template <typename Owner, typename Record, typename Relation>
constexpr bool CanLink = requires(const store::DB& db, Owner& owner, Record& record,
                                  Relation relation) {
  db.For(owner).Link(relation, record);
  db.For(owner).Unlink(relation, record);
};
template <typename Owner, typename Column, typename Value>
constexpr bool CanUpdateColumn = requires(const store::DB& db, Owner& owner, Column column,
                                          const Value& value) {
  db.For(owner).UpdateColumn(column, value);
};
template <typename Record, typename Relation, typename Handle = store::DB>
constexpr bool CanLinkWithoutOwner = requires(const Handle& db, Record& record, Relation relation) {
  db.Link(relation, record);
};
template <typename Column, typename Handle = store::DB>
constexpr bool CanUpdateColumnWithoutOwner = requires(const Handle& db, Column column) {
  db.UpdateColumn(column, 1);
};

// What a hook throws when a test tells it to fail.
struct HookFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Hook names, each followed by " tx" when the hook's handle was inside a transaction.
class HookLog {
 public:
  // Logs every hook of `note`; throws HookFailure in the hook named `failIn`.
  void Attach(Note& note, std::string failIn = {}) {
    note.onHook = [this, failIn](std::string_view hook, Note&, const store::DB& tx) {
      entries.push_back(std::string(hook) + (tx.InTransaction() ? " tx" : ""));
      if (hook == failIn) throw HookFailure(std::string(hook) + " failed");
    };
  }
  std::vector<std::string> entries;
};

// Store error lines, captured for the length of a test.
class StoreErrors {
 public:
  StoreErrors() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%v");
    log::UseStoreErrorSink(sink_);
  }
  ~StoreErrors() { log::UseStoreErrorSink(nullptr); }
  // The messages written so far, each without its date and time, which are checked.
  std::vector<std::string> Messages() {
    log::FlushStoreErrors();
    std::vector<std::string> messages;
    for (std::string line : sink_->last_formatted()) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
          << line;
      messages.push_back(line.size() >= 20 ? line.substr(20) : line);
    }
    return messages;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// A fresh database per case, migrated for the orm records and the test's own.
class StoreTest : public ::testing::Test {
 protected:
  explicit StoreTest(std::string database) : database_(std::move(database)) {}

  void SetUp() override {
    db = testing::FreshDatabase(database_);
    orm::currDB = db;
    ASSERT_TRUE(orm::AutoMigrate().has_value());
    ASSERT_FALSE((db.Migrate<Note, Folder>().Err()));
  }
  void TearDown() override { orm::currDB = store::DB(); }

  // The first column of every row the query gives, read on a connection of its own.
  std::vector<std::string> Query(const std::string& sql) const {
    return testing::QueryColumn(database_, sql);
  }
  std::string Scalar(const std::string& sql) const {
    auto values = Query(sql);
    return values.empty() ? "<no row>" : values.front();
  }
  // Runs a statement made at run time, on a connection of its own: the store runs
  // only texts known when compiling.
  void Run(const std::string& sql) const { testing::Exec(database_, sql); }
  std::string Error(const store::DB& result) const {
    auto error = result.Err();
    return error ? error->message : "";
  }
  std::uint64_t Sent() const { return db.StatementsSent(); }

  template <typename T>
  T Stored(T record) {
    auto error = db.Create(record).Err();
    EXPECT_FALSE(error) << error->message;
    return record;
  }
  Note StoredNote(std::string title, std::int64_t count = 0) {
    Note note;
    note.Title = std::move(title);
    note.Count = count;
    return Stored(note);
  }

  const std::string& Database() const { return database_; }

  store::DB db;

 private:
  std::string database_;
};

}  // namespace zeltra::storetest
