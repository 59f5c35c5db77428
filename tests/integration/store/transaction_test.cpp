// Transactions of the writes, and how operations report: error texts, several
// errors on one handle, NotFound and the store's error log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

using Lines = std::vector<std::string>;

// The fixture hands its database name to StoreTest, which migrates a fresh copy for each case.
// That name also appears in the expected error texts below, such as
// 'zeltra_store_transaction_test.nope', so changing it means changing those too.
class TransactionTest : public StoreTest {
 protected:
  TransactionTest() : StoreTest("zeltra_store_transaction_test") {}

  // The argument is pasted behind FROM, so it may carry a WHERE clause. The query runs on a
  // connection of its own and therefore counts only committed rows, even when called from inside a
  // transaction or hook. The result is text, so compare it with "1", not 1.
  std::string Count(const std::string& tableAndCondition) {
    return Scalar("SELECT COUNT(*) FROM " + tableAndCondition);
  }
  // What a hook's own write leaves: notes titled "side".
  std::string Sides() { return Count("notes WHERE title = 'side'"); }
};

// A write through the hook's handle, checked to run inside the transaction.
void writeSide(const store::DB& tx) {
  // The side note gets no onHook, so creating it from within a hook does not call that hook again.
  EXPECT_TRUE(tx.InTransaction());
  Note side;
  side.Title = "side";
  EXPECT_FALSE(tx.Create(side).Err());
}

// ---- the public transaction ----------------------------------------------------------

TEST_F(TransactionTest, ATransactionCommitsWhenItsFunctionReturns) {
  Note kept = StoredNote("kept", 1);
  Note added;
  auto done = db.Transaction([&](const store::DB& tx) {
    EXPECT_TRUE(tx.InTransaction());
    added.Title = "added";
    ASSERT_FALSE(tx.Create(added).Err());
    ASSERT_FALSE(tx.For(kept).UpdateColumn(&Note::Count, 2).Err());
    // Reads through the handle see the transaction's own writes; other connections
    // do not see them yet.
    std::vector<Note> notes;
    // Only "kept" matches: its count went from 1 to 2 in the line above, while "added" still has
    // the default count 0.
    ASSERT_FALSE(tx.Where("count = ?", 2).Find(notes).Err());
    EXPECT_EQ(notes.size(), 1u);
    // The one row seen from outside is "kept", committed before the transaction began; "added" is
    // still pending.
    EXPECT_EQ(Count("notes"), "1");
    // A nested transaction joins this one.
    auto nested = tx.Transaction([&](const store::DB& inner) {
      EXPECT_TRUE(inner.InTransaction());
      EXPECT_FALSE(inner.Delete(kept).Err());
    });
    EXPECT_FALSE(nested.Err());
    EXPECT_EQ(Count("notes WHERE deleted_at IS NULL"), "1");
  });
  EXPECT_FALSE(done.Err()) << Error(done);
  EXPECT_FALSE(db.InTransaction());
  // Deleting a note only sets deleted_at. The row of "kept" is therefore filtered out here but
  // still found by its id in the next check, where its count of 2 shows that the update was
  // committed as well.
  EXPECT_EQ(Query("SELECT title FROM notes WHERE deleted_at IS NULL"), Lines{"added"});
  EXPECT_EQ(Scalar(fmt::format("SELECT count FROM notes WHERE id = {}", kept.ID)), "2");
}

TEST_F(TransactionTest, ATransactionRollsBackWhenItsFunctionThrows) {
  Note kept = StoredNote("kept", 1);
  HookLog hooks;
  struct Case {
    const char* name;
    std::function<void(const store::DB& tx)> body;
  };
  // The bodies write rows first and then let a HookFailure escape from three depths: the body
  // itself, a hook of a nested create, and a nested transaction. The outer transaction has to undo
  // the earlier writes in all three.
  const Case cases[] = {
      {"throws after writes",
       [&](const store::DB& tx) {
         Note added;
         added.Title = "added";
         ASSERT_FALSE(tx.Create(added).Err());
         ASSERT_FALSE(tx.For(kept).UpdateColumn(&Note::Count, 5).Err());
         throw HookFailure("body failed");
       }},
      {"a hook inside throws",
       [&](const store::DB& tx) {
         Note added;
         added.Title = "added";
         ASSERT_FALSE(tx.Create(added).Err());
         Note failing;
         // AfterCreate runs once the insert has been sent, so two new rows are pending when this
         // hook throws, "added" and the failing note itself.
         hooks.Attach(failing, "AfterCreate");
         (void)tx.Create(failing);  // throws
       }},
      {"a nested transaction throws",
       [&](const store::DB& tx) {
         Note added;
         added.Title = "added";
         ASSERT_FALSE(tx.Create(added).Err());
         (void)tx.Transaction([](const store::DB&) { throw HookFailure("inner failed"); });
       }},
  };
  for (const auto& c : cases) {
    // The exception must reach the caller with its own type; the transaction rolls back but does
    // not turn it into an error on the handle.
    EXPECT_THROW((void)db.Transaction(c.body), HookFailure) << c.name;
    // Query gives one string per row, so a single "kept|1" proves two things: no added row stayed,
    // and the count is back from 5 to 1. The cases need no cleanup in between because a correct
    // rollback restores this same state.
    EXPECT_EQ(Query("SELECT CONCAT_WS('|', title, count) FROM notes"), Lines{"kept|1"}) << c.name;
  }
  // The connection went back to the pool with nothing open on it.
  Note after;
  after.Title = "after";
  EXPECT_FALSE(db.Create(after).Err());
  EXPECT_EQ(Count("notes"), "2");
}

TEST_F(TransactionTest, AHookThatThrowsRollsBackTheWholeOperation) {
  struct Case {
    const char* operation;
    const char* failIn;
    Lines hooks;
  };
  // The expected hooks run up to and including the one that throws. The table also fixes the order
  // of the store's calls: the save pair encloses the create or update pair, updating one column
  // runs the same hooks as a full save, and deleting has a pair of its own.
  const Case cases[] = {
      {"create", "BeforeSave", {"BeforeSave"}},
      {"create", "BeforeCreate", {"BeforeSave", "BeforeCreate"}},
      {"create", "AfterCreate", {"BeforeSave", "BeforeCreate", "AfterCreate"}},
      {"create", "AfterSave", {"BeforeSave", "BeforeCreate", "AfterCreate", "AfterSave"}},
      {"save", "BeforeUpdate", {"BeforeSave", "BeforeUpdate"}},
      {"save", "AfterUpdate", {"BeforeSave", "BeforeUpdate", "AfterUpdate"}},
      {"save", "AfterSave", {"BeforeSave", "BeforeUpdate", "AfterUpdate", "AfterSave"}},
      {"update column", "BeforeSave", {"BeforeSave"}},
      {"update column", "AfterSave", {"BeforeSave", "BeforeUpdate", "AfterUpdate", "AfterSave"}},
      {"delete", "BeforeDelete", {"BeforeDelete"}},
      {"delete", "AfterDelete", {"BeforeDelete", "AfterDelete"}},
  };
  for (const auto& c : cases) {
    std::string name = fmt::format("{} failing in {}", c.operation, c.failIn);
    // Plain SQL removes the rows for good, including those a store delete would only mark, so the
    // snapshot below starts from an empty table.
    Run("DELETE FROM notes");
    Note note;
    // The note is stored before its hook is attached, so this insert leaves nothing in the log.
    // For "create" the note stays unsaved.
    if (std::string_view(c.operation) != "create") note = StoredNote("stored", 1);
    // One text holds the whole table state for comparison after the failure. CONCAT_WS skips NULL,
    // and GROUP_CONCAT over no rows is NULL, so an empty table gives "0", while the stored note
    // gives "1|stored|1|-". IFNULL makes an unset deleted_at visible as "-", so a delete that was
    // not undone changes the text.
    std::string row = Scalar(
        "SELECT CONCAT_WS('|', COUNT(*), GROUP_CONCAT(title), "
        "GROUP_CONCAT(count), GROUP_CONCAT(IFNULL(deleted_at, '-'))) FROM notes");
    Lines log;
    // The order inside the hook matters: it logs, writes the side note and only then throws. The
    // failing hook is thus part of the expected log, and there is always at least one side row
    // that the rollback has to remove.
    note.onHook = [&](std::string_view hook, Note& self, const store::DB& tx) {
      log.emplace_back(hook);
      writeSide(tx);
      self.Title = "changed";
      if (hook == c.failIn) throw HookFailure(std::string(hook));
    };
    note.Title = "changed";
    // The hook throws, so no operation returns an outcome.
    try {
      if (std::string_view(c.operation) == "create") (void)db.Create(note);
      if (std::string_view(c.operation) == "save") (void)db.Save(note);
      if (std::string_view(c.operation) == "update column")
        (void)db.For(note).UpdateColumn(&Note::Count, 9);
      if (std::string_view(c.operation) == "delete") (void)db.Delete(note);
      // Reached only when the operation returned normally. ADD_FAILURE records the failure without
      // leaving the loop, so the checks below still run for this case.
      ADD_FAILURE() << name << ": no exception";
    } catch (const HookFailure& failure) {
      EXPECT_EQ(failure.what(), std::string(c.failIn)) << name;
    }
    EXPECT_EQ(log, c.hooks) << name;
    EXPECT_EQ(Sides(), "0") << name;
    EXPECT_EQ(Scalar("SELECT CONCAT_WS('|', COUNT(*), GROUP_CONCAT(title), GROUP_CONCAT(count), "
                     "GROUP_CONCAT(IFNULL(deleted_at, '-'))) FROM notes"),
              row)
        << name;
  }
  // The connection went back to the pool outside any transaction: this commits.
  StoredNote("after");
  EXPECT_EQ(Count("notes WHERE title = 'after'"), "1");
}

TEST_F(TransactionTest, AnOperationOnAHooksHandleJoinsTheTransaction) {
  Lines log;
  Note note;
  note.Title = "outer";
  note.onHook = [&](std::string_view hook, Note& self, const store::DB& tx) {
    // Only AfterCreate does the work, since the outer row must already be inserted for the counts
    // below. The filter also stops recursion: the UpdateColumn on self at the end runs this same
    // hook again with the save and update names, which return here.
    if (hook != "AfterCreate") return;
    // The nested create sends its insert only: no transaction of its own.
    Note inner;
    inner.Title = "side";
    inner.onHook = [&](std::string_view innerHook, Note&, const store::DB& innerTx) {
      log.push_back(fmt::format("inner {}{}", innerHook, innerTx.InTransaction() ? " tx" : ""));
    };
    auto before = Sent();
    EXPECT_FALSE(tx.Create(inner).Err());
    EXPECT_EQ(Sent() - before, 1u);
    // Both rows are there for the transaction, neither for anybody else yet.
    std::vector<Note> seen;
    EXPECT_FALSE(tx.Find(seen).Err());
    EXPECT_EQ(seen.size(), 2u);
    // Zero rather than one, because the outer note's own insert is still uncommitted too.
    EXPECT_EQ(Count("notes"), "0");
    // A failing nested operation reports on its handle and ends nothing.
    Note tooLong;
    tooLong.Title = std::string(300, 'x');
    // The failure comes back as an error on the returned handle, not as an exception, so the hook
    // continues. The server drops just the failed statement, which is why the update after it can
    // still succeed in the same transaction.
    EXPECT_EQ(Error(tx.Create(tooLong)), "Error 1406: Data too long for column 'title' at row 1");
    EXPECT_FALSE(tx.For(self).UpdateColumn(&Note::Count, 5).Err());
  };
  ASSERT_FALSE(db.Create(note).Err());
  EXPECT_EQ(log, (Lines{"inner BeforeSave tx", "inner BeforeCreate tx", "inner AfterCreate tx",
                        "inner AfterSave tx"}));
  // "outer5" shows that the update made after the failed insert was committed, "side0" that the
  // nested note was. The note with the long title left no row.
  EXPECT_EQ(Query("SELECT CONCAT(title, count) FROM notes ORDER BY id"),
            (Lines{"outer5", "side0"}));

  // The same nested write goes when a later hook of the outer operation throws.
  Run("DELETE FROM notes");
  Note failing;
  // The side note is written in AfterCreate and the exception comes later, in AfterSave. The
  // nested create has long succeeded by then, yet its row must vanish with the outer one.
  failing.onHook = [&](std::string_view hook, Note&, const store::DB& tx) {
    if (hook == "AfterCreate") writeSide(tx);
    if (hook == "AfterSave") throw HookFailure("late");
  };
  EXPECT_THROW(db.Create(failing), HookFailure);
  EXPECT_EQ(Count("notes"), "0");
}

// Here the statement itself fails and the operation returns an error instead of throwing. The
// rollback must happen on this path as well, or the side note written by the hook would stay.
TEST_F(TransactionTest, AnErrorOutcomeRollsBackWhatTheHooksWrote) {
  const std::string tooLong(300, 'x');
  struct Case {
    const char* name;
    bool stored;
    std::function<store::DB(Note&)> run;
  };
  const Case cases[] = {
      {"insert fails", false,
       [&](Note& note) {
         note.Title = tooLong;
         return db.Create(note);
       }},
      {"update fails", true,
       [&](Note& note) {
         note.Title = tooLong;
         return db.Save(note);
       }},
      {"update column fails", true,
       [&](Note& note) { return db.For(note).UpdateColumn(&Note::Title, tooLong); }},
  };
  for (const auto& c : cases) {
    Run("DELETE FROM notes");
    Note note;
    if (c.stored) note = StoredNote("stored");
    note.onHook = [](std::string_view hook, Note&, const store::DB& tx) {
      // BeforeSave runs ahead of the statement that fails, so the side note is already pending
      // when the error arises.
      if (hook == "BeforeSave") writeSide(tx);
    };
    auto result = c.run(note);
    EXPECT_EQ(Error(result), "Error 1406: Data too long for column 'title' at row 1") << c.name;
    EXPECT_EQ(Sides(), "0") << c.name;
    EXPECT_EQ(Count("notes"), c.stored ? "1" : "0") << c.name;
  }
}

TEST_F(TransactionTest, LinkAndReadsOutsideAHookCommitAsTheyRun) {
  orm::Teacher anna;
  anna.Name = "Anna";
  // Stored takes its argument by value and returns the created record, so the result must be
  // assigned back; otherwise anna would lack what the create filled in, such as the ID that
  // linking needs.
  anna = Stored(anna);
  orm::Class c;
  c.Name = "class";
  c = Stored(c);
  auto before = Sent();
  ASSERT_FALSE(db.For(anna).Link(&orm::Teacher::Classes, c).Err());
  EXPECT_EQ(Sent() - before, 1u);  // the insert, no transaction around it
  EXPECT_EQ(Count("teacher_classes"), "1");
  before = Sent();
  ASSERT_FALSE(db.For(anna).Unlink(&orm::Teacher::Classes, c).Err());
  EXPECT_EQ(Sent() - before, 1u);
  EXPECT_EQ(Count("teacher_classes"), "0");
}

TEST_F(TransactionTest, ATransactionEndedForADeadlockRunsAgain) {
  // Two saves at once, each of whose hooks then writes the other's row: one of them
  // meets the deadlock, is undone by the server and runs again after the other.
  struct Case {
    const char* name;
    bool hookThrows;  // as the records' hooks do; else it lets the failure pass
  };
  for (const Case& c : {Case{"hook throws", true}, Case{"hook lets it pass", false}}) {
    SCOPED_TRACE(c.name);
    Note a = StoredNote("a"), b = StoredNote("b");
    // Both threads wait here after updating their own row and before touching the other's. Without
    // this meeting point one save could finish before the other began, and no deadlock would
    // arise.
    std::latch bothLocked(2);
    std::atomic<int> afterSaves{0};
    auto crossWrite = [&](Note& mine, std::uint64_t otherID) {
      mine.onHook = [&, otherID, first = true](std::string_view hook, Note&,
                                               const store::DB& tx) mutable {
        if (hook != "AfterSave") return;
        ++afterSaves;
        // A latch can be used only once, and counting below zero is undefined. The flag lives in
        // the hook object, so when the save runs again the hook skips the latch.
        if (first) bothLocked.arrive_and_wait();
        first = false;
        Note target;
        target.ID = otherID;
        // The target carries only an ID and no onHook, so this write does not add to afterSaves.
        auto written = tx.For(target).UpdateColumn(&Note::Count, 11);
        // After a deadlock the server has already ended the transaction. Whether the hook throws
        // the error on or ignores it, the store must notice and run the save again, so both
        // behaviours are tried.
        if (auto error = written.Err(); error && c.hookThrows)
          throw std::runtime_error(error->message);
      };
      mine.Count = 10;
      return db.Save(mine);
    };
    std::optional<zeltra::Error> errorA, errorB;
    // The second save needs a thread of its own because each hook blocks until the other has
    // arrived. errorB is written there and read only after join.
    std::thread other([&] { errorB = crossWrite(b, a.ID).Err(); });
    errorA = crossWrite(a, b.ID).Err();
    other.join();
    EXPECT_FALSE(errorA) << errorA->message;
    EXPECT_FALSE(errorB) << errorB->message;
    // Each hook ran once more than the one save it belongs to: the deadlock happened.
    EXPECT_EQ(afterSaves.load(), 3);
    // Both saves and both hooks' writes are in, each once.
    EXPECT_EQ(Count("notes WHERE title IN ('a', 'b') AND count IN (10, 11)"), "2");
    // Say a is undone. The hook of b sets a to 11 and b commits with 10; then a runs again, sets
    // itself back to 10 and its hook sets b to 11. Exactly one row ends with 11, whichever save
    // loses.
    EXPECT_EQ(Count("notes WHERE count = 11"), "1");
    Run("DELETE FROM notes");
  }
}

// ---- outcome ----------------------------------------------------------------------------

TEST_F(TransactionTest, DatabaseErrorsCarryTheServersNumberAndText) {
  struct Case {
    const char* name;
    // The operation is kept as a function so that it runs in the loop below, not while the table
    // is being built.
    std::function<store::DB()> run;
    std::string error;
  };
  const Case cases[] = {
      {"missing table", [&] { return db.Exec("SELECT * FROM nope"); },
       "Error 1146: Table 'zeltra_store_transaction_test.nope' doesn't exist"},
      {"syntax", [&] { return db.Exec("SELEC 1"); },
       "Error 1064: You have an error in your SQL syntax; check the manual that corresponds to "
       "your MariaDB server version for the right syntax to use near 'SELEC 1' at line 1"},
      {"value too long",
       [&] {
         Note note;
         note.Title = std::string(256, 'x');
         return db.Create(note);
       },
       "Error 1406: Data too long for column 'title' at row 1"},
      {"bad where column",
       [&] {
         std::vector<Note> notes;
         return db.Where("nope = ?", 1).Find(notes);
       },
       "Error 1054: Unknown column 'nope' in 'WHERE'"},
  };
  for (const auto& c : cases) {
    auto result = c.run();
    EXPECT_EQ(Error(result), c.error) << c.name;
    // ASSERT rather than EXPECT, because front() on an empty list is undefined.
    ASSERT_EQ(result.Errors().size(), 1u) << c.name;
    EXPECT_EQ(result.Errors().front().code, ErrorCode::kDatabase) << c.name;
    EXPECT_NE(result.Errors().front().peerCode, 0u) << c.name;
    EXPECT_FALSE(NotFound(result)) << c.name;
  }
}

TEST_F(TransactionTest, SeveralErrorsOnOneHandleAreJoined) {
  const std::string user = "zeltra_store_reader";
  // Users belong to the server and not to a database, so a fresh database does not remove one left
  // by an interrupted run, and CREATE USER would then fail.
  Run(fmt::format("DROP USER IF EXISTS '{0}'@'127.0.0.1'", user));
  Run(fmt::format("CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY 'reader'", user));
  Run(fmt::format("GRANT SELECT ON `{1}`.* TO '{0}'@'127.0.0.1'", user, Database()));
  std::string source = testing::DataSource(Database());
  // Everything before the '@' is replaced by the new user's login; the address, database and
  // options of the normal data source stay as they are.
  source = user + ":reader" + source.substr(source.find('@'));
  auto opened = store::DB::Open(source);
  ASSERT_TRUE(opened);
  auto reader = *opened;

  StoreErrors errors;
  // The user may only read, so both drops are refused. The second table must be tried even though
  // the first failed, which is what puts two errors on one handle.
  auto result = reader.DropTables<Note, Folder>();
  std::string denied =
      "Error 1142: DROP command denied to user 'zeltra_store_reader'@'localhost' "
      "for table `{}`.`{}`";
  // fmt::runtime is needed because the pattern is a string built at run time, which fmt cannot
  // check while compiling.
  std::string first = fmt::format(fmt::runtime(denied), Database(), "notes");
  std::string second = fmt::format(fmt::runtime(denied), Database(), "folders");
  EXPECT_EQ(Error(result), first + "; " + second);
  EXPECT_EQ(result.Errors().size(), 2u);
  EXPECT_FALSE(NotFound(result));
  // The handle joins the errors with "; ", but the log receives them as two separate lines.
  EXPECT_EQ(errors.Messages(), (Lines{first, second}));
  Run(fmt::format("DROP USER '{0}'@'127.0.0.1'", user));
}

TEST_F(TransactionTest, NotFoundIsExactlyTheRecordNotFoundOutcome) {
  Note stored = StoredNote("stored");
  Note target;
  std::vector<Note> none;
  struct Case {
    const char* name;
    store::DB result;
    bool notFound;
  };
  // The operations run in order while this array is built, and each outcome stays with the handle
  // it returned. That is why plain `db` in the last entry is still without an error after the
  // failures above it. Finding nothing counts as not found for a single record, but not for a
  // list.
  const Case cases[] = {
      {"first finds nothing", db.First(target, 999), true},
      {"find into one finds nothing", db.Where("id > ?", 999).Find(target), true},
      {"id text selects nothing", db.First(target, "x"), true},
      {"success", db.First(target, stored.ID), false},
      {"empty list", db.Where("id > ?", 999).Find(none), false},
      {"database error", db.Exec("SELECT * FROM nope"), false},
      {"store error", db.Preload(&Folder::Notes).Find(none), false},
      {"fresh handle", db, false},
  };
  for (const auto& c : cases) EXPECT_EQ(NotFound(c.result), c.notFound) << c.name;
  EXPECT_EQ(Error(db.First(target, 999)), "record not found");
}

TEST_F(TransactionTest, EveryErrorButNotFoundGoesToTheStoreErrorLog) {
  StoreErrors errors;
  Note target;
  std::vector<Note> notes;
  // The outcomes are read from the log, not from the handles.
  (void)db.First(target, 999);
  (void)db.First(target, "abc");
  (void)db.Exec("SELECT * FROM nope");
  (void)db.Preload(&Folder::Notes).Find(notes);
  Note unsaved;
  (void)db.For(unsaved).UpdateColumn(&Note::Count, 1);
  // Five calls fail but three lines are expected: the two First calls end in "record not found",
  // which is not logged. The lines come in the order of the calls.
  EXPECT_EQ(errors.Messages(),
            (Lines{"Error 1146: Table 'zeltra_store_transaction_test.nope' doesn't exist",
                   "can't preload field Notes for Note", "primary key can't be nil"}));
}

}  // namespace
}  // namespace zeltra::storetest

namespace zeltra::storetest {
namespace {

// ---- opening ------------------------------------------------------------------------

class OpenTest : public TransactionTest {};

TEST_F(OpenTest, OptionsTheClientDoesNotKnowBecomeSessionVariables) {
  StoredNote("one");
  std::string base = testing::DataSource(Database());
  struct Case {
    std::string option;
    store::Sql<> condition;
  };
  // The option values are percent-encoded as in a URL: %27%2B02%3A00%27 stands for '+02:00', and
  // its quotes are part of the value.
  const Case cases[] = {
      {"wait_timeout=1234", "@@SESSION.wait_timeout = 1234"},
      {"time_zone=%27%2B02%3A00%27", "@@SESSION.time_zone = '+02:00'"},
      {"sql_mode=ANSI_QUOTES", "@@SESSION.sql_mode = 'ANSI_QUOTES'"},
  };
  for (const auto& c : cases) {
    // Appending with "&" relies on the base data source already having at least one option after a
    // "?".
    auto opened = store::DB::Open(base + "&" + c.option);
    ASSERT_TRUE(opened) << c.option << ": " << opened.error().message;
    std::vector<Note> notes;
    // The condition names no column, so it holds for all rows or for none. The one stored note is
    // returned only if the session variable really has the value.
    auto found = opened->Where(c.condition).Find(notes);
    EXPECT_FALSE(found.Err()) << c.option << ": " << Error(found);
    EXPECT_EQ(notes.size(), 1u) << c.option;
  }
}

TEST_F(OpenTest, OpeningFailsForAMalformedTextOrAServerThatDoesNotAnswer) {
  struct Case {
    std::string source;
    std::string error;
  };
  // The last two sources point at the same port as the first, yet must report a DSN error and not
  // 2002: the text is checked before a connection is tried.
  const Case cases[] = {
      {"root:pw@tcp(127.0.0.1:1)/db?charset=utf8",
       "Error 2002: Can't connect to server on '127.0.0.1'"},
      {"root:pw@tcp(127.0.0.1:3306)", "invalid DSN: missing the slash before the database"},
      {"root:pw@unix(/x)/db", "invalid DSN: only the tcp transport is supported"},
      {"root:pw@tcp(127.0.0.1:99999)/db", "invalid DSN: bad port"},
      {"root:pw@tcp(127.0.0.1:1)/db?loc=Mars", "invalid DSN: loc must be Local or UTC"},
      {"root:pw@tcp(127.0.0.1:1)/db?bad-name=1", "invalid DSN: bad option name"},
  };
  for (const auto& c : cases) {
    auto opened = store::DB::Open(c.source);
    ASSERT_FALSE(opened) << c.source;
    // The server's errors end in the system's error number, which varies.
    EXPECT_EQ(opened.error().message.substr(0, c.error.size()), c.error) << c.source;
  }
}

// A TCP relay in front of the test database that can stop passing bytes on, as a
// database stopped with SIGSTOP does: connections stay open, nothing comes back.
class Relay {
 public:
  // The port is left at 0, so the system picks a free one, and getsockname reads it back for
  // Port(). The thread starts last, when the listener is ready for it to use.
  explicit Relay(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Relay() {
    {
      // The flag is set under the mutex so that run() cannot check it, miss the notification and
      // then sleep for ever. The thread is joined before the listener is closed because it still
      // polls that socket.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  void Freeze() { frozen_ = true; }

 private:
  void run() {
    std::vector<std::pair<int, int>> pairs;  // client, server
    while (!done_) {
      // The list is rebuilt in each round: the listener is entry 0, and pair k has its client at
      // 2k + 1 and its server at 2k + 2. The 50 ms limit on poll lets the loop notice done_ when
      // nothing arrives.
      std::vector<pollfd> entries{{listener_, POLLIN, 0}};
      for (auto [client, server] : pairs) {
        entries.push_back({client, POLLIN, 0});
        entries.push_back({server, POLLIN, 0});
      }
      if (::poll(entries.data(), entries.size(), 50) <= 0) continue;
      if (entries[0].revents & POLLIN) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(target_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pairs.emplace_back(client, server);
      }
      // Looked at only after poll reports an event, so the thread stops at the first activity
      // after Freeze(), leaving those bytes unread. From then on it accepts nothing either: a new
      // client is connected by the system's listen queue but gets no answer.
      if (frozen_) {
        // Stopped like the database it stands for: nothing more is taken or passed on.
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return done_.load(); });
        continue;
      }
      for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!(entries[i].revents & (POLLIN | POLLHUP))) continue;
        // Reverses the layout above: entries 1 and 2 belong to pair 0, entries 3 and 4 to pair 1.
        // A pair accepted in this round has no entry yet and is served from the next one.
        auto [client, server] = pairs[(i - 1) / 2];
        int to = entries[i].fd == client ? server : client;
        char buffer[16384];
        ssize_t n = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program.
        if (n > 0) ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
    }
    for (auto [client, server] : pairs) ::close(client), ::close(server);
  }

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> done_ = false;
  std::atomic<bool> frozen_ = false;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::thread thread_;
};

// A database that stops answering fails the opening, or the statement, after the
// connection's time limits instead of holding the caller for ever.
TEST_F(OpenTest, ADatabaseThatStopsAnsweringFailsInsteadOfHanging) {
  StoredNote("one");
  std::string base = testing::DataSource(Database());
  auto portAt = base.find(':', base.find("tcp(")) + 1;
  auto portEnd = base.find(')', portAt);
  auto target = static_cast<std::uint16_t>(std::stoi(base.substr(portAt, portEnd - portAt)));
  // Declared before the opened store, so it is destroyed after it and the store's connections
  // close while the relay still exists.
  Relay relay(target);
  std::string relayed =
      base.substr(0, portAt) + std::to_string(relay.Port()) + base.substr(portEnd);
  store::ConnectionOptions quick{std::chrono::seconds(1), std::chrono::seconds(1),
                                 std::chrono::seconds(1)};

  auto opened = store::DB::Open(relayed, quick);
  // This opening passes through the working relay, so the failure that follows can only come from
  // freezing it.
  ASSERT_TRUE(opened) << opened.error().message;
  relay.Freeze();
  std::vector<Note> notes;
  auto found = opened->Find(notes);
  ASSERT_TRUE(found.Err());
  // Any error number starting with 20 is accepted, since the exact one depends on how the client
  // notices the lost answer.
  EXPECT_NE(Error(found).find("Error 20"), std::string::npos) << Error(found);

  // Opening through the frozen relay: no greeting ever comes.
  auto refused = store::DB::Open(relayed, quick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.substr(0, 6), "Error ") << refused.error().message;
}

}  // namespace
}  // namespace zeltra::storetest
