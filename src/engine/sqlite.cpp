/*
 * Lends out compiled SQLite statements and takes them back for reuse, keyed by their SQL text.
 * Conn::Prepare takes a match out of the idle map or compiles a new one, and Stmt::release hands
 * it back through giveBack. Connection and statements share ownership of the cache, so either side
 * may be destroyed first. A failed Bind stays in the Stmt until Step reports it, and Tx sends its
 * BEGIN, COMMIT and ROLLBACK through the same cached path.
 */
#include "engine/sqlite.h"

#include <sqlite3.h>

#include <unordered_map>

namespace quorvel::engine::sqlite {

namespace detail {

// Idle prepared statements by SQL text. Shared with the statements handed out, so one that
// is released after its connection closed is finalized instead of cached.
struct StmtCache {
  bool closed = false;
  std::unordered_map<std::string, sqlite3_stmt*> idle;

  // Two statements with the same text can be out at once. The first one back takes the slot and
  // the second is finalized, so the map holds at most one per text.
  void giveBack(std::string key, sqlite3_stmt* s) {
    if (closed) {
      sqlite3_finalize(s);
      return;
    }
    auto [it, inserted] = idle.try_emplace(std::move(key), s);
    if (!inserted) sqlite3_finalize(s);
  }
};

}  // namespace detail

namespace {

// The connection's message describes its latest failed call, so this must run before another
// SQLite call on `db`. The generic text for `rc` covers a null handle.
Error dbError(sqlite3* db, int rc) {
  if (db) return Error(sqlite3_errmsg(db));
  return Error(sqlite3_errstr(rc));
}

}  // namespace

// --- Stmt ---

Stmt::~Stmt() { release(); }

Stmt::Stmt(Stmt&& o) noexcept
    : cache_(std::move(o.cache_)), stmt_(o.stmt_), key_(std::move(o.key_)), bindErr_(o.bindErr_) {
  // A null stmt_ makes the source's release a no-op; otherwise both objects would give back the
  // same handle.
  o.stmt_ = nullptr;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    release();
    cache_ = std::move(o.cache_);
    stmt_ = o.stmt_;
    key_ = std::move(o.key_);
    bindErr_ = o.bindErr_;
    o.stmt_ = nullptr;
  }
  return *this;
}

// Reset ends a read still in progress, and clearing drops the values, which a reset alone keeps.
// Without both, the next user of the cached statement would inherit them.
void Stmt::release() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (cache_) {
    cache_->giveBack(std::move(key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_.reset();
}

Stmt& Stmt::Bind(int i, std::nullptr_t) {
  int rc = sqlite3_bind_null(stmt_, i);
  // The first failure wins, so a chain of binds reports its root cause. Binding parameter 3 of a
  // two-parameter statement stores SQLITE_RANGE, and Step then fails without running the SQL.
  if (rc != SQLITE_OK && !bindErr_) bindErr_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int i, long long v) {
  int rc = sqlite3_bind_int64(stmt_, i, v);
  if (rc != SQLITE_OK && !bindErr_) bindErr_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int i, double v) {
  int rc = sqlite3_bind_double(stmt_, i, v);
  if (rc != SQLITE_OK && !bindErr_) bindErr_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so temporaries are fine.
  int rc = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && !bindErr_) bindErr_ = rc;
  return *this;
}

Result<bool> Stmt::Step() {
  if (!stmt_) return fail("statement not prepared");
  if (bindErr_) return fail(Error(std::string("bind: ") + sqlite3_errstr(bindErr_)));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(dbError(sqlite3_db_handle(stmt_), rc));
}

Error Stmt::Run() {
  while (true) {
    auto r = Step();
    if (!r) return r.error();
    if (!*r) return Error();
  }
}

void Stmt::Reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bindErr_ = 0;
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

double Stmt::Real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Stmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  // The length is read after the text because sqlite3_column_text may convert the value, and the
  // count must match the converted bytes. Passing it explicitly keeps embedded zero bytes.
  int n = sqlite3_column_bytes(stmt_, col);
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::optional<int64_t> Stmt::OptInt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int(col);
}

std::optional<double> Stmt::OptReal(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Real(col);
}

std::optional<std::string> Stmt::OptText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

// --- Conn ---

Result<std::unique_ptr<Conn>> Conn::Open(const std::string& path, Options opts) {
  sqlite3* db = nullptr;
  int flags =
      opts.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (opts.create ? SQLITE_OPEN_CREATE : 0);
  flags |= SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message is read first, then the handle is
    // closed.
    Error e = dbError(db, rc);
    sqlite3_close_v2(db);
    return fail(e);
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, static_cast<int>(opts.busyTimeout.count()));
  return std::unique_ptr<Conn>(new Conn(db));
}

Conn::Conn(sqlite3* db) : db_(db), cache_(std::make_shared<detail::StmtCache>()) {}

Conn::~Conn() {
  for (auto& [k, s] : cache_->idle) sqlite3_finalize(s);
  cache_->idle.clear();
  // Statements still out see this flag in giveBack and finalize themselves. Without it they would
  // enter a map that nobody empties, and the connection would stay open.
  cache_->closed = true;
  // With statements still out, SQLite closes the connection when the last one is finalized.
  sqlite3_close_v2(db_);
}

Error Conn::Exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return Error();
  Error e(msg ? std::string(msg) : std::string(sqlite3_errstr(rc)));
  sqlite3_free(msg);
  return e;
}

Result<Stmt> Conn::Prepare(std::string_view sql) {
  std::string key(sql);
  if (auto it = cache_->idle.find(key); it != cache_->idle.end()) {
    sqlite3_stmt* s = it->second;
    // Taking the entry out while it is in use keeps two users off one handle; a second Prepare of
    // the same text compiles its own.
    cache_->idle.erase(it);
    return Stmt(cache_, s, std::move(key));
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &s,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return fail(dbError(db_, rc));
  }
  // Text holding just blanks or comments compiles without error to a null statement.
  if (!s) return fail("empty statement");
  return Stmt(cache_, s, std::move(key));
}

// Keeps three outcomes apart: an error, an empty Stmt for no rows, and a statement standing on its
// row. In the no-rows case the finished statement returns to the cache when `st` is destroyed.
Result<Stmt> Conn::firstRow(Result<Stmt> st) {
  if (!st) return st;
  auto row = st->Step();
  if (!row) return fail(row.error());
  if (!*row) return Stmt();
  return st;
}

int64_t Conn::Changes() const { return sqlite3_changes64(db_); }

int64_t Conn::LastInsertRowID() const { return sqlite3_last_insert_rowid(db_); }

std::string Conn::ErrorText() const { return sqlite3_errmsg(db_); }

// --- Tx ---

Tx::Tx(Conn& c, Kind kind) : c_(c) {
  // Inside the caller's transaction already: this one joins it, at no cost per use (a
  // savepoint would journal every page it touches again).
  if (sqlite3_get_autocommit(c_.Handle()) == 0) return;
  err_ = c_.Run(kind == Kind::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN");
  // After a failed BEGIN both flags are false: the destructor has nothing to roll back and Commit
  // returns the BEGIN error. A joined Tx keeps joined_ true and open_ false, so dropping it undoes
  // nothing by itself.
  open_ = !err_;
  joined_ = false;
}

Tx::~Tx() {
  if (open_) (void)c_.Run("ROLLBACK");  // a failed rollback leaves nothing to undo
}

Error Tx::Commit() {
  if (joined_) return Error();  // the outer transaction commits
  if (!open_) return err_ ? err_ : Error("transaction not open");
  Error e = c_.Run("COMMIT");
  // A COMMIT that fails, for example as busy, can leave the transaction open, and later Tx objects
  // would then join it.
  if (e) (void)c_.Run("ROLLBACK");  // the commit's error is the one that counts
  open_ = false;
  return e;
}

}  // namespace quorvel::engine::sqlite
