// The one percent-decoder, the readers of a request target built on it, and file bodies.
#include "ui/message.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_folder.h"

namespace quorvel::testing {
namespace {

using ui::Plus;

// Each row is decoded whole and compared byte for byte. A "%" without two hex digits after it
// stays as text, and decoding resumes at the very next byte: in "%%41" the first "%" is kept and
// "%41" still becomes "A".
TEST(Message, PercentDecode) {
  using namespace std::string_literals;
  struct Case {
    const char* in;
    Plus plus;
    // A std::string and not a C string, so the row holding a NUL compares all three bytes of
    // "x\0y" and does not end at the "x".
    std::string want;
  };
  const Case cases[] = {
      {"a%2Fb", Plus::Keep, "a/b"},    {"%2f%41%e2%82%ac", Plus::Keep, "/A\xE2\x82\xAC"},
      {"x%00y", Plus::Keep, "x\0y"s},  {"a+b", Plus::Keep, "a+b"},
      {"a+b%2B", Plus::Blank, "a b+"}, {"%", Plus::Keep, "%"},
      {"%4", Plus::Keep, "%4"},        {"a%4", Plus::Blank, "a%4"},
      {"%zz", Plus::Keep, "%zz"},      {"%4g%g4", Plus::Keep, "%4g%g4"},
      {"%%41", Plus::Keep, "%A"},      {"100%", Plus::Blank, "100%"},
      {"", Plus::Blank, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::PercentDecode(c.in, c.plus), c.want) << c.in;
}

// The path is cut at its literal slashes first and each piece decoded after that; decoding first
// would turn "a%2Fb" into two segments.
TEST(Message, PathSegments) {
  using namespace std::string_literals;
  using Segs = std::vector<std::string>;
  struct Case {
    const char* path;
    Segs want;
  };
  // One leading slash is dropped and every other one separates, so "//a/" gives an empty segment,
  // "a" and another empty one. There is always at least one segment, even for an empty path.
  const Case cases[] = {
      {"/", {""}},
      {"", {""}},
      {"/api/activity", {"api", "activity"}},
      // An encoded slash stays inside its segment.
      {"/api/profile/a%2Fb/reports", {"api", "profile", "a/b", "reports"}},
      {"/reports/..%2F..%2Fetc/x", {"reports", "../../etc", "x"}},
      {"/a+b/%00", {"a+b", "\0"s}},
      {"/%zz/%", {"%zz", "%"}},
      {"//a/", {"", "a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::PathSegments(c.path), c.want) << c.path;
}

TEST(Message, ParseQuery) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* query;
    Pairs want;
  };
  // In "&&a&=x&b=&" the empty pieces and the nameless "=x" are dropped, while "a" and "b=" both
  // get an empty value. The split is at the first "=", before decoding, so "k%3D=%3D" is the name
  // "k=" with the value "=".
  const Case cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"&&a&=x&b=&", {{"a", ""}, {"b", ""}}},
      {"q=a+b%2Bc&k%3D=%3D", {{"q", "a b+c"}, {"k=", "="}}},
      {"t=%&t=%4&t=%zz", {{"t", "%"}, {"t", "%4"}, {"t", "%zz"}}},
      {"n=%00", {{"n", std::string(1, '\0')}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    ui::Params p;
    ui::ParseQuery(c.query, p);
    EXPECT_EQ(Pairs(p.begin(), p.end()), c.want) << c.query;
  }
  // A repeated name keeps all its values in order and get() returns the first. Names here are
  // matched with their case, unlike header names.
  ui::Params p;
  ui::ParseQuery("kw=a&x=1&kw=b", p);
  EXPECT_EQ(p.get("kw"), "a");
  EXPECT_EQ(p.all("kw"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(p.has("KW"));
}

TEST(Message, MakeRequest) {
  ui::Fields h;
  h.add("x-token", "abc");
  // The same "+" is read in two ways: it stays a plus in the path and becomes a blank in the
  // query.
  ui::HttpRequest r = ui::MakeRequest("GET", "/api/profile/a%2Fb+c?t=1+2&since=%33", std::move(h), "");
  EXPECT_EQ(r.segments, (std::vector<std::string>{"api", "profile", "a/b+c"}));
  EXPECT_EQ(r.params.get("t"), "1 2");
  EXPECT_EQ(r.params.get("since"), "3");
  EXPECT_EQ(r.headers.get("X-Token"), "abc");  // names compare without case
  EXPECT_EQ(ui::RawPath(r.target), "/api/profile/a%2Fb+c");
  // A "?" inside the query belongs to the query.
  EXPECT_EQ(ui::MakeRequest("GET", "/?t=a?b", {}, "").params.get("t"), "a?b");
}

// Both doors add a URL-encoded body's fields after the query's; no other body is read as a form.
TEST(Message, FormBody) {
  struct Case {
    std::string type;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"application/x-www-form-urlencoded", {"q", "name"}},
           {"Application/X-WWW-Form-Urlencoded; charset=UTF-8", {"q", "name"}},
           {"application/json", {"q"}},
           {"", {"q"}},
       }) {
    ui::Fields h;
    // The row with an empty type sends no Content-Type header at all, rather than an empty one.
    if (!c.type.empty()) h.add("Content-Type", c.type);
    ui::HttpRequest r = ui::MakeRequest("POST", "/api/x?q=1", std::move(h), "name=Asha+Rao");
    ui::AddFormBody(r);
    std::vector<std::string> names;
    // The order counts as well: "q" from the target must come before "name" from the body.
    for (const auto& [k, v] : r.params) names.push_back(k);
    EXPECT_EQ(names, c.names) << c.type;
  }
}

// A file body read in pieces of every size gives its slice with the inserted text at its place,
// whatever the pieces' edges; a file cut short under it reads 0, not another file's bytes.
TEST(Message, FileBodyPieces) {
  TempFolder dir;
  const std::string path = dir.sub("page.html");
  ASSERT_FALSE(WriteFileAtomic(path, "0123456789"));
  struct Case {
    // offset and length pick the slice of the file; insertAt counts from the start of that slice,
    // not of the file. With offset 2, length 5 and insertAt 3 the slice "23456" becomes "234ab56".
    // A value past the end, such as 99, puts the text last.
    uint64_t offset, length, insertAt;
    std::string insert, want;
  };
  const Case cases[] = {
      {0, 10, 4, "<s>", "0123<s>456789"},  {0, 10, 0, "<s>", "<s>0123456789"},
      {0, 10, 10, "<s>", "0123456789<s>"}, {2, 5, 3, "ab", "234ab56"},
      {0, 10, 99, "x", "0123456789x"},     {3, 4, 0, "", "3456"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{64}}) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ui::FileBody body(fd, c.offset, c.length, c.insertAt, c.insert);
      EXPECT_EQ(body.length(), c.want.size());
      std::string got;
      std::vector<char> buf(piece);
      // The position passed to read() is one in the finished body, inserted text included, so the
      // bytes gathered so far give the next one.
      for (ssize_t n; (n = body.read(got.size(), buf.data(), buf.size())) > 0;)
        got.append(buf.data(), static_cast<size_t>(n));
      EXPECT_EQ(got, c.want) << c.want << " in pieces of " << piece;
      EXPECT_EQ(body.read(body.length(), buf.data(), buf.size()), 0);
    }
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The body is 13 bytes long: file bytes at 0 to 7, the text at 8 to 10, the last two file bytes
  // at 11 and 12. The cut comes after construction, so the lengths were already fixed.
  ui::FileBody cut(fd, 0, 10, 8, "<s>");
  ASSERT_EQ(::ftruncate(fd, 4), 0);
  char buf[16];
  // Only file bytes 2 and 3 are left, so the read comes back short.
  EXPECT_EQ(cut.read(2, buf, sizeof buf), 2);
  EXPECT_EQ(cut.read(4, buf, sizeof buf), 0);
  EXPECT_EQ(cut.read(8, buf, sizeof buf), 3);  // the text is ours: it stays
  EXPECT_EQ(cut.read(11, buf, sizeof buf), 0);
}

}  // namespace
}  // namespace quorvel::testing
