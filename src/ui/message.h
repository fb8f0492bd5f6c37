// The control server's HTTP request and reply, as both doors hand them to the handlers: the
// socket's front (ui/wire.cpp) and the window's web view (Server::AppHandler). Plain values of
// ours: no HTTP library's type crosses into a handler. Never included outside src/ui.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::ui {

// Header fields in arrival order; names compare without regard to ASCII case and may repeat.
class Fields {
 public:
  using Field = std::pair<std::string, std::string>;

  void add(std::string name, std::string value);
  // Replaces every field of the name with one.
  void set(std::string_view name, std::string value);
  void erase(std::string_view name);
  bool has(std::string_view name) const;
  // The first field's value; empty when there is none.
  std::string get(std::string_view name) const;
  size_t count(std::string_view name) const;

  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

// Query (and URL-encoded form) parameters in their order, each name and value decoded once.
class Params {
 public:
  using Param = std::pair<std::string, std::string>;

  void add(std::string name, std::string value);
  bool has(std::string_view name) const;
  // The first value of the name; empty when there is none.
  std::string get(std::string_view name) const;
  // Every value of the name, in order.
  std::vector<std::string> all(std::string_view name) const;

  std::vector<Param>::const_iterator begin() const { return params_.begin(); }
  std::vector<Param>::const_iterator end() const { return params_.end(); }
  size_t size() const { return params_.size(); }

 private:
  std::vector<Param> params_;
};

// Percent-decoding, the one place it is done. "%XY" with two hex digits gives that byte (%00 and
// %2F included: callers split the path before they decode its segments); "+" is a blank only
// where `plus` says so (queries and forms, not paths); a "%" not followed by two hex digits is
// kept as it stands.
enum class Plus { Keep, Blank };
std::string PercentDecode(std::string_view text, Plus plus);

// "a=1&b=2" into `out`: split at "&", then at the first "="; a piece without "=" is a name with
// an empty value; empty pieces and pieces with an empty name are skipped.
void ParseQuery(std::string_view text, Params& out);

// The path of a request target, before any "?", not decoded.
std::string_view RawPath(std::string_view target);
// The path's segments after its leading "/", each decoded ("/" gives one empty segment).
std::vector<std::string> PathSegments(std::string_view path);

struct HttpRequest {
  std::string method;                 // as sent: "GET", "POST", ...
  std::string target;                 // path and query as sent
  std::vector<std::string> segments;  // the decoded path segments
  Params params;                      // the query; a URL-encoded body's fields after it
  Fields headers;
  std::string body;
};

// Builds the request the handlers read: the segments decoded and the query parsed. A
// URL-encoded body is added to params by the door once the body is whole (AddFormBody).
HttpRequest MakeRequest(std::string method, std::string target, Fields headers, std::string body);
// Appends a URL-encoded body's fields to params; any other body is left alone.
void AddFormBody(HttpRequest& req);

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string filename;     // empty for a plain field
  std::string contentType;  // empty when the part gave none
  std::string content;
};

// The parts of a multipart/form-data body in their order; nullopt when the request carries no
// such body or it is not well-formed.
std::optional<std::vector<FormPart>> ParseMultipart(const HttpRequest& req);

// An open file sent as a reply's body: `length` bytes from `offset`, read in pieces as the peer
// takes them, so a slow reader costs a socket buffer and not the file. Owns the descriptor.
// A text of ours may go in at one place of the slice (a served report's script): the body is
// then the slice's first `insertAt` bytes, the text, and the rest of the slice.
class FileBody {
 public:
  FileBody(int fd, uint64_t offset, uint64_t length, uint64_t insertAt = 0, std::string insert = {})
      : fd_(fd),
        offset_(offset),
        length_(length),
        insertAt_(std::min(insertAt, length)),
        insert_(std::move(insert)) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  // The body's size: the slice and the inserted text.
  uint64_t length() const { return length_ + insert_.size(); }
  // Up to `n` bytes of the body from its byte `at` into `out`: how many (0 past the end or where
  // the file was cut short under us), or -1 with errno set. A piece never spans the text's edges.
  ssize_t read(uint64_t at, char* out, size_t n) const;

 private:
  int fd_;
  uint64_t offset_, length_, insertAt_;
  std::string insert_;
};

struct HttpReply {
  int status = 0;  // 0: not set yet (the doors send 200)
  Fields headers;
  std::string body;
  // When set, the body is this file's slice and `body` is unused.
  std::shared_ptr<const FileBody> file;

  // The body with its Content-Type.
  void setContent(std::string content, std::string_view type);
};

// The one answer of both doors to a request whose handler failed without an answer of its own:
// 500 with {"error": "internal error"}, replacing whatever the reply held.
void SetInternalError(HttpReply& res);

}  // namespace quorvel::ui
