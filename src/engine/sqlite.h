// A thin RAII layer over the SQLite C library: one connection, prepared statements with
// positional parameters only, step and column reads, and transactions. Every call reports
// failure as an Error; nothing throws. Values never go into SQL text: they are bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::engine::sqlite {

class Conn;

namespace detail {
struct StmtCache;
}

// One prepared statement. Parameters are numbered from 1, columns from 0. A Stmt may
// outlive its Conn: it is then finalized on release and the connection closes after it.
class Stmt {
 public:
  Stmt() = default;
  ~Stmt();
  Stmt(Stmt&& o) noexcept;
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Binding; a failure is remembered and reported by the next Step.
  Stmt& Bind(int i, std::nullptr_t);
  Stmt& Bind(int i, long long v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<long long>(v)); }
  Stmt& Bind(int i, long v) { return Bind(i, static_cast<long long>(v)); }
  Stmt& Bind(int i, unsigned long v) { return Bind(i, static_cast<long long>(v)); }
  Stmt& Bind(int i, double v);
  Stmt& Bind(int i, bool v) { return Bind(i, static_cast<long long>(v ? 1 : 0)); }
  Stmt& Bind(int i, std::string_view v);
  Stmt& Bind(int i, const std::string& v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string_view(v)); }
  template <class T>
  Stmt& Bind(int i, const std::optional<T>& v) {
    return v ? Bind(i, *v) : Bind(i, nullptr);
  }
  // Binds the arguments to parameters 1, 2, ... in order.
  template <class... A>
  Stmt& BindAll(const A&... args) {
    int i = 0;
    (Bind(++i, args), ...);
    return *this;
  }

  // Moves to the next row: true for a row, false when done, or the error.
  Result<bool> Step();
  // Steps to the end, for statements that give no rows.
  Error Run();
  // Back to the start with the bindings cleared.
  void Reset();
  // Steps through the rows, handing this statement on each row to `row`. A `row` that gives
  // bool stops the reading with false. The failure of a step, else none; the rows handed over
  // before a failure stay handed over.
  template <class F>
  Error Each(F&& row) {
    for (;;) {
      auto more = Step();
      if (!more) return more.error();
      if (!*more) return Error();
      if constexpr (std::is_same_v<std::invoke_result_t<F&, const Stmt&>, bool>) {
        if (!row(std::as_const(*this))) return Error();
      } else {
        row(std::as_const(*this));
      }
    }
  }

  bool IsNull(int col) const;
  int64_t Int(int col) const;       // 0 for null
  double Real(int col) const;       // 0 for null
  std::string Text(int col) const;  // empty for null
  std::optional<int64_t> OptInt(int col) const;
  std::optional<double> OptReal(int col) const;
  std::optional<std::string> OptText(int col) const;

  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class Conn;
  Stmt(std::shared_ptr<detail::StmtCache> cache, sqlite3_stmt* s, std::string key)
      : cache_(std::move(cache)), stmt_(s), key_(std::move(key)) {}
  void release();

  std::shared_ptr<detail::StmtCache> cache_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string key_;  // the SQL text, to give the statement back to the cache
  int bindErr_ = 0;
};

// One open database connection. Prepared statements are cached by their SQL text and
// handed out one user at a time (a statement in use is prepared afresh for a second user).
// A Conn is used by one task at a time.
class Conn {
 public:
  struct Options {
    std::chrono::milliseconds busyTimeout{5000};
    bool create = true;     // create the file when missing
    bool readOnly = false;  // open for reading only (never creates)
  };

  static Result<std::unique_ptr<Conn>> Open(const std::string& path, Options opts);
  static Result<std::unique_ptr<Conn>> Open(const std::string& path) { return Open(path, Options{}); }
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs one or more statements without parameters (schema batches, pragmas).
  Error Exec(std::string_view sql);
  // A prepared statement for one SQL statement.
  Result<Stmt> Prepare(std::string_view sql);
  // A prepared statement with the arguments bound in order.
  template <class... A>
  Result<Stmt> Query(std::string_view sql, const A&... args) {
    auto st = Prepare(sql);
    if (st) st->BindAll(args...);
    return st;
  }
  // Query, stepped to its first row: the statement on that row, or an empty Stmt (false) when
  // the query gives no rows.
  template <class... A>
  Result<Stmt> First(std::string_view sql, const A&... args) {
    return firstRow(Query(sql, args...));
  }
  // Query, and run to the end.
  template <class... A>
  Error Run(std::string_view sql, const A&... args) {
    auto st = Query(sql, args...);
    if (!st) return st.error();
    return st->Run();
  }

  int64_t Changes() const;
  int64_t LastInsertRowID() const;
  // The last error text of the connection.
  std::string ErrorText() const;
  sqlite3* Handle() const { return db_; }

 private:
  friend class Stmt;
  explicit Conn(sqlite3* db);
  static Result<Stmt> firstRow(Result<Stmt> st);

  sqlite3* db_ = nullptr;
  std::shared_ptr<detail::StmtCache> cache_;
};

// A transaction that rolls back unless committed. BEGIN IMMEDIATE takes the write lock at
// once, so a writer waits on the busy time-out up front rather than failing midway. Opened
// inside another transaction it joins it: its work commits or rolls back with the outer one.
class Tx {
 public:
  enum class Kind { kDeferred, kImmediate };
  explicit Tx(Conn& c, Kind kind = Kind::kImmediate);
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // The failure of BEGIN, when it failed.
  const Error& err() const { return err_; }
  Error Commit();

 private:
  Conn& c_;
  bool open_ = false;
  bool joined_ = true;
  Error err_;
};

}  // namespace quorvel::engine::sqlite
