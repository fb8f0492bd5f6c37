// The server core over real HTTP on loopback: the guard, the route table, the page, the web
// view's handler and the answer helpers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
#include "support/memory_bound.h"
#include "support/time_bound.h"
#include "ui/fixture.h"
#include "ui/page.h"
#include "ui/peer.h"
#include "ui/routing.h"
#include "ui/upload.h"
#include "ui/webview.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

// True once a whole answer (its head and Content-Length bytes) is in `out`.
bool wholeAnswer(const std::string& out) {
  // The head ends at the first blank line. Until that has arrived the length can't be trusted to
  // be complete, so the answer counts as unfinished.
  size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t at = out.find("Content-Length: ");
  // The number starts 16 characters in, past the header's name, colon and space, and stoul stops
  // at the line end. Without the header the length is 0, so the answer is whole as soon as its
  // head is. With the blank line at 100 and a length of 10, 114 bytes are needed.
  size_t len = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
  return out.size() >= end + 4 + len;
}

// Sends raw bytes and reads one answer (or what came within `limit`).
std::string rawExchange(int port, const std::string& bytes, std::chrono::milliseconds limit = 3s) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return "connect failed";
  // Splits the limit into seconds and microseconds: 1500 ms gives 1 and 500000. The socket option
  // applies to each read by itself, so it ends a silent wait and doesn't cap the sum of several
  // reads.
  timeval tv{static_cast<time_t>(limit.count() / 1000),
             static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!::write(fd, bytes.data(), bytes.size());
  // Reads until the whole answer (headers and Content-Length bytes) is in.
  std::string out;
  char buf[4096];
  while (!wholeAnswer(out)) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Zero means the server closed, a negative value a time-out or an error. In either case the
    // caller gets what has arrived so far, which lets a test print a partial answer.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own while they share its
// server and request helpers.
class Guard : public ServerTest {};

TEST_F(Guard, Table) {
  const std::string tok = srv->Token();
  const std::string host = "127.0.0.1:" + std::to_string(srv->Port());
  // One request and the answer it must get. `token` says whether the helper adds the valid X-Token
  // header; a row that tests a bad token sets it to false and puts its own value in `headers`.
  struct Case {
    const char* what;
    std::string method, path;
    httplib::Headers headers;
    bool token;
    int status;
    std::string body;  // exact plain-text body; empty: a JSON reply
  };
  // The rows also pin the order of the checks. A foreign host without a token gets "forbidden",
  // not "forbidden host", so the token is judged first. An unknown path without a token gets 403,
  // not 404, so a caller without one can't learn which routes exist.
  const std::vector<Case> cases = {
      {"page with t", "GET", "/?t=" + tok, {}, false, 200, ""},
      {"page with the header only", "GET", "/", {}, true, 403, "Open Quorvel from its app window.\n"},
      {"page with a wrong t",
       "GET",
       "/?t=" + std::string(32, 'a'),
       {},
       false,
       403,
       "Open Quorvel from its app window.\n"},
      {"no token", "GET", "/api/activity", {}, false, 403, "forbidden\n"},
      {"wrong token", "GET", "/api/activity", {{"X-Token", std::string(32, '0')}}, false, 403, "forbidden\n"},
      {"a prefix of the token",
       "GET",
       "/api/activity",
       {{"X-Token", tok.substr(0, 31)}},
       false,
       403,
       "forbidden\n"},
      {"token only in t", "GET", "/api/activity?t=" + tok, {}, false, 200, ""},
      {"wrong header beside the right t",
       "GET",
       "/api/activity?t=" + tok,
       {{"X-Token", "nope"}},
       false,
       403,
       "forbidden\n"},
      {"own origin", "GET", "/api/activity", {{"Origin", "http://" + host}}, true, 200, ""},
      {"another port",
       "GET",
       "/api/activity",
       {{"Origin", "http://127.0.0.1:1"}},
       true,
       403,
       "forbidden origin\n"},
      {"origin that only begins with ours",
       "GET",
       "/api/activity",
       {{"Origin", "http://" + host + ".evil.test"}},
       true,
       403,
       "forbidden origin\n"},
      {"origin null", "GET", "/api/activity", {{"Origin", "null"}}, true, 403, "forbidden origin\n"},
      {"foreign host",
       "GET",
       "/api/activity",
       {{"Host", "evil.test:" + std::to_string(srv->Port())}},
       true,
       403,
       "forbidden host\n"},
      {"our address on another port",
       "GET",
       "/api/activity",
       {{"Host", "127.0.0.1:1"}},
       true,
       403,
       "forbidden host\n"},
      {"foreign host without token",
       "GET",
       "/api/activity",
       {{"Host", "evil.test"}},
       false,
       403,
       "forbidden\n"},
      {"localhost",
       "GET",
       "/api/activity",
       {{"Host", "localhost:" + std::to_string(srv->Port())},
        {"Origin", "http://localhost:" + std::to_string(srv->Port())}},
       true,
       200,
       ""},
      {"unknown path", "GET", "/api/nothing", {}, true, 404, "404 page not found\n"},
      {"unknown path without token", "GET", "/api/nothing", {}, false, 403, "forbidden\n"},
      {"trailing slash", "GET", "/api/activity/", {}, true, 404, "404 page not found\n"},
      {"wrong method", "DELETE", "/api/activity", {}, true, 405, "Method Not Allowed\n"},
      {"preflight", "OPTIONS", "/api/stop", {}, false, 403, "forbidden\n"},
      {"root pattern is the root only", "GET", "/index.html", {}, true, 404, "404 page not found\n"},
      {"a line end in the path", "GET", "/api/activity%0A", {}, true, 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = call(c.method, c.path, "", c.headers, c.token);
    EXPECT_EQ(r.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.headers.find("Content-Type")->second, "text/plain; charset=utf-8");
    }
    // rfind with position 0 can only match at the start, so this is a prefix test. It runs for
    // every row, the accepted origins included: no answer may carry a cross-origin grant. Names
    // are lowered first because header names ignore case.
    for (const auto& [k, v] : r.headers) EXPECT_NE(ToLowerASCII(k).rfind("access-control-", 0), 0u) << k;
  }
  // A 405 has to name the methods the path does take. The route also lists HEAD beside GET.
  Reply r = call("DELETE", "/api/activity");
  EXPECT_EQ(r.headers.find("Allow")->second, "GET, HEAD");
}

TEST_F(Guard, PageAndMethods) {
  // The last argument leaves the X-Token header out, so the `t` in the query alone opens the page.
  Reply page = call("GET", "/?t=" + srv->Token(), "", {}, false);
  EXPECT_EQ(page.body, std::string(ui::pageDocument()));
  EXPECT_EQ(page.headers.find("Content-Type")->second, "text/html; charset=utf-8");
  // Over the socket the page carries no cache rule, unlike the same page from the window's
  // handler, which AppHandler expects to be marked no-store.
  EXPECT_EQ(page.headers.count("Cache-Control"), 0u);
  EXPECT_EQ(page.headers.count("Content-Encoding"), 0u);

  // A known path with another method: 405.
  EXPECT_EQ(call("PUT", "/api/profile/cand/find-links").status, 405);
  EXPECT_EQ(call("PUT", "/api/ai").status, 405);

  // A {name} that names no profile: 404 with the loader's message; an encoded slash stays in
  // its segment and reaches only the loader.
  for (const char* name : {"nobody", "..%2F..%2Fetc", "a%2Fb"}) {
    SCOPED_TRACE(name);
    Reply r = post(std::string("/api/profile/") + name + "/run", "{}");
    EXPECT_EQ(r.status, 404);
    ASSERT_TRUE(r.json.is_object());
    // value() falls back to an empty string, so a reply without an "error" member fails here just
    // as an empty message does.
    EXPECT_FALSE(r.json.value("error", "").empty());
  }
}

TEST_F(Guard, RefusesBeforeReadingTheBody) {
  // A request that announces 100 MB and sends none of it is refused at once.
  std::string head = "POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->Port()) +
                     "\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n";
  // The clock shows when the refusal came. A server that waited for the announced body would send
  // nothing, and rawExchange would only give up after its 3 s read time-out, past the 2 s allowed
  // here.
  auto t0 = std::chrono::steady_clock::now();
  std::string out = rawExchange(srv->Port(), head);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, TimeBound(2s));
  EXPECT_EQ(out.rfind("HTTP/1.1 403", 0), 0u) << out;
  EXPECT_NE(out.find("\r\n\r\nforbidden\n"), std::string::npos) << out;
  // The body was announced but not read, so the server could not tell later bytes on this
  // connection from a new request. It has to give the connection up.
  EXPECT_NE(out.find("Connection: close\r\n"), std::string::npos) << out;

  // With the token, a body above the cap is refused by size, also before it is read.
  head = "POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->Port()) +
         "\r\nX-Token: " + srv->Token() +
         "\r\nContent-Type: application/json\r\nContent-Length: 3000000\r\n\r\n";
  // This head announces 3,000,000 bytes, over the 2 MB that the small body rule allows, and again
  // no body follows. The valid token takes it past the 403 above, so the size is what refuses it.
  out = rawExchange(srv->Port(), head);
  EXPECT_EQ(out.rfind("HTTP/1.1 413", 0), 0u) << out;
  EXPECT_NE(out.find("{\"error\":\"request too large\"}"), std::string::npos) << out;
}

// Sends `head`, then `chunk` up to `rounds` times, reading all along; returns what came back
// once a whole answer is in, the peer closed, or `limit` passed.
std::string floodAndRead(int port, const std::string& head, const std::string& chunk, int rounds,
                         std::chrono::milliseconds limit = 5s) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return "connect failed";
  // Holds the part of the current block not yet sent. A send may take only some of it; the next
  // block is loaded once this is empty.
  std::string pending = head;
  int sent = 0;
  std::string out;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!wholeAnswer(out) && std::chrono::steady_clock::now() < until) {
    // Asks for writability only while something is left to send. An idle socket is nearly always
    // writable, so asking for it after the last round would make poll return at once and the loop
    // spin.
    pollfd p{fd, static_cast<short>(POLLIN | (pending.empty() && sent >= rounds ? 0 : POLLOUT)), 0};
    // Waits in slices of 100 ms, so the deadline in the loop condition is looked at even when the
    // socket stays quiet.
    if (::poll(&p, 1, 100) <= 0) continue;
    // Reading goes before sending. A refusal may arrive in mid-flood, and it must be picked up
    // before further writes to a closing peer can reset the connection and lose it.
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (p.revents & POLLOUT) {
      if (pending.empty()) {
        pending = chunk;
        ++sent;
      }
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that would
      // end the test process. MSG_DONTWAIT keeps a block larger than the free send buffer from
      // blocking the loop and holding up the reads.
      ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) {
        pending.clear();
        sent = rounds;  // the server stopped reading: only its answer is left to read
      } else if (n > 0) {
        pending.erase(0, static_cast<size_t>(n));
      }
    }
    // poll reports errors and hang-ups even when not asked for them. With nothing left to read, no
    // more of the answer can come.
    if (p.revents & (POLLERR | POLLHUP) && !(p.revents & POLLIN)) break;
  }
  ::close(fd);
  return out;
}

TEST_F(Guard, HeadsOverTheirBoundsAreRefusedBeforeTheyAreKept) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(srv->Port()) + "\r\n";
  // 10,000 lines of 6 bytes make a block of 60,000 bytes. Sent 100 times, that is a million lines
  // and 6,000,000 bytes for each peer, in a head that never reaches its blank line.
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "a: b\r\n";
  // Four peers at once, a million short header lines each, no token.
  const long before = ResidentKiB();
  // Sized before the threads start, since each one holds a reference to its own element. Growing
  // the vector later would leave those references dangling.
  std::vector<std::string> answers(4);
  std::vector<std::thread> peers;
  for (auto& a : answers)
    peers.emplace_back(
        [&, this] { a = floodAndRead(srv->Port(), "GET /api/activity HTTP/1.1\r\n" + host, lines, 100); });
  // All the peers must be done before the memory is measured and the answers are read; the joins
  // are also what makes the threads' writes visible here.
  for (auto& t : peers) t.join();
  const long after = ResidentKiB();
  for (const auto& a : answers) {
    EXPECT_EQ(a.rfind("HTTP/1.1 431", 0), 0u) << a.substr(0, 200);
    EXPECT_NE(a.find("Connection: close\r\n"), std::string::npos);
  }
  // The four floods come to about 24,000,000 bytes, some 23,400 KiB, while the base bound is
  // 20,480 KiB. A server that kept the lines would go over it even without any overhead per line.
  EXPECT_LT(after - before, MemoryBound(20 * 1024)) << before << " KiB before, " << after << " after";

  // A head over 64 KB in a few long lines; a head of 100 lines passes.
  std::string longLine = "X-Long: " + std::string(70000, 'x') + "\r\n";
  // No blank line ends this head and zero rounds follow it, so the refusal has to come from the
  // size alone: 70,000 bytes in one line, against a bound of 65,536.
  EXPECT_EQ(floodAndRead(srv->Port(), "GET /api/activity HTTP/1.1\r\n" + host + longLine, "", 0)
                .rfind("HTTP/1.1 431", 0),
            0u);
  // Host and X-Token are two lines and the loop adds 98, which makes exactly 100. The request line
  // doesn't count. One more header makes 101 and turns the 200 into a 431, so the two checks below
  // sit on both sides of the bound.
  std::string hundred = "GET /api/activity HTTP/1.1\r\n" + host + "X-Token: " + srv->Token() + "\r\n";
  for (int i = 0; i < 98; ++i) hundred += "X-N" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(rawExchange(srv->Port(), hundred + "\r\n").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(rawExchange(srv->Port(), hundred + "X-One-More: v\r\n\r\n").rfind("HTTP/1.1 431", 0), 0u);
}

TEST_F(Guard, DuplicateHeadersAreBadRequestsBeforeTheGuard) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(srv->Port()) + "\r\n";
  const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(srv->Port()) + "\r\n";
  const std::string token = "X-Token: " + srv->Token() + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  };
  // The row with two hosts and no token gets 400, where the guard would have said 403, so
  // duplicates are found before the guard runs. The last row is the counterpart: with one of each
  // header the request reaches the stop handler, which answers 409 because no run is going on.
  for (const Case& c : std::vector<Case>{
           {"two hosts", host + host + token, "HTTP/1.1 400"},
           {"two hosts, no token", host + host, "HTTP/1.1 400"},
           {"a foreign second host", host + "Host: evil.test\r\n" + token, "HTTP/1.1 400"},
           {"two origins", host + origin + origin + token, "HTTP/1.1 400"},
           {"two differing lengths", host + token + "Content-Length: 2\r\nContent-Length: 3\r\n",
            "HTTP/1.1 400"},
           {"one of each", host + origin + token + "Content-Length: 2\r\n", "HTTP/1.1 409"},
       }) {
    SCOPED_TRACE(c.what);
    std::string out = rawExchange(srv->Port(), "POST /api/stop HTTP/1.1\r\n" + c.head + "\r\n{}");
    EXPECT_EQ(out.rfind(c.status, 0), 0u) << out;
  }
}

TEST_F(Guard, SlowPeersNeitherStallThePageNorStay) {
  // Fewer than the front's cap on connections, so none is ended early to make room.
  constexpr int kPeers = 200;
  std::vector<int> fds;
  for (int i = 0; i < kPeers; ++i) {
    int fd = ConnectLoopback(srv->Port());
    ASSERT_GE(fd, 0) << "peer " << i;
    // The 24 bytes are a request line and the start of a header that never ends, so the server
    // keeps waiting for the rest of the head.
    ASSERT_EQ(::send(fd, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL), 24);
    fds.push_back(fd);
  }
  // Taken after the last peer has connected. The earlier peers' heads began a little before it, so
  // their measured times can come out just under 10 s; the lower bound below is 9 s for that
  // reason.
  const auto first = std::chrono::steady_clock::now();
  // One more byte on every peer each 500 ms: each byte would restart a read time-out.
  std::vector<std::chrono::steady_clock::duration> closedAfter(kPeers,
                                                               std::chrono::steady_clock::duration::zero());
  std::atomic<bool> over{false};
  // Only this thread writes closedAfter, and the main thread reads it after the join, so the
  // vector needs no lock.
  std::thread trickle([&] {
    // Runs past the 10 s a head is given, so that the closing can be seen, but not forever: a peer
    // still open after 14 s keeps its zero and is counted as open below.
    while (!over && std::chrono::steady_clock::now() - first < 14s) {
      for (int i = 0; i < kPeers; ++i) {
        // Zero stands for "still open"; a peer found closed keeps its first time and is not
        // touched again.
        if (closedAfter[i] != std::chrono::steady_clock::duration::zero()) continue;
        char c;
        // Looks for a close without blocking. A result of 0 is an orderly close, and EAGAIN means
        // the connection is open with nothing to read. If a byte did come, the send that follows
        // still finds out whether the peer has gone.
        ssize_t n = ::recv(fds[i], &c, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN) || ::send(fds[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
          closedAfter[i] = std::chrono::steady_clock::now() - first;
      }
      std::this_thread::sleep_for(500ms);
    }
  });
  // The page and the API answer at once meanwhile.
  for (int i = 0; i < 4; ++i) {
    // Four rounds of 1.5 s put the measurements about 1.5 to 6 s in, while the slow peers are
    // still connected and inside their 10 s.
    std::this_thread::sleep_for(1500ms);
    // A new client each round needs a new connection, so this also shows that the server still
    // accepts while 200 others hang.
    httplib::Client c("127.0.0.1", srv->Port());
    auto t0 = std::chrono::steady_clock::now();
    auto page = c.Get("/?t=" + srv->Token());
    auto act = c.Get("/api/activity", {{"X-Token", srv->Token()}});
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(page && act);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(act->status, 200);
    EXPECT_LT(took, testing::TimeBound(1s))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  // Has to come before closedAfter is read and before the descriptors are closed, as the thread
  // uses both.
  trickle.join();
  over = true;
  // Each head had 10 s from its first byte; then its connection was closed.
  int open = 0;
  for (int i = 0; i < kPeers; ++i) {
    if (closedAfter[i] == std::chrono::steady_clock::duration::zero()) {
      ++open;
    } else {
      // Nine seconds shows that the trickled bytes did not get the head refused early. The upper
      // bound shows that they did not extend its time either.
      EXPECT_GT(closedAfter[i], 9s) << "peer " << i;
      EXPECT_LT(closedAfter[i], 10s + testing::TimeBound(3s)) << "peer " << i;
    }
    ::close(fds[i]);
  }
  EXPECT_EQ(open, 0);
}

TEST_F(Guard, AnswersCarryTheirSafetyHeaders) {
  Reply api = get("/api/activity");
  EXPECT_EQ(api.headers.find("Cache-Control")->second, "no-store");
  EXPECT_EQ(api.headers.find("X-Content-Type-Options")->second, "nosniff");
  Reply refused = call("GET", "/api/activity", "", {}, false);
  // A refusal carries the header too, not just an answer made by a route.
  EXPECT_EQ(refused.headers.count("X-Content-Type-Options"), 1u);
  Reply page = call("GET", "/?t=" + srv->Token(), "", {}, false);
  EXPECT_EQ(page.headers.find("X-Frame-Options")->second, "DENY");
  EXPECT_EQ(page.headers.find("Content-Security-Policy")->second, "frame-ancestors 'none'");
  // Loopback answers go as they are, whatever the client offers.
  httplib::Client c("127.0.0.1", srv->Port());
  auto big = c.Get("/?t=" + srv->Token(), {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
  ASSERT_TRUE(big);
  // get_header_value gives an empty string for a missing header, so this says that no encoding was
  // applied.
  EXPECT_EQ(big->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(big->body, std::string(ui::pageDocument()));
}

TEST_F(Guard, IdleKeptAliveConnectionsAreClosed) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(srv->Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string req = "GET /api/activity HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->Port()) +
                    "\r\nX-Token: " + srv->Token() + "\r\n\r\n";
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  // Longer than the 8 s within which the server must close. A read that returns 0 is then the
  // server's close, while this time-out would give -1.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[8192];
  ASSERT_GT(::read(fd, buf, sizeof buf), 0);  // the answer; the connection stays open
  auto t0 = std::chrono::steady_clock::now();
  ssize_t n;
  // Takes in whatever is left of the answer, then blocks until the connection ends. No second
  // request is sent, so the wait is the server's idle time.
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
  }
  auto idle = std::chrono::steady_clock::now() - t0;
  ::close(fd);
  EXPECT_EQ(n, 0);  // closed by the server, not timed out here
  // The lower bound shows that the connection was really kept for another request and not closed
  // straight after the answer.
  EXPECT_GT(idle, 3s);
  EXPECT_LT(idle, 8s);
}

TEST_F(Guard, AppHandler) {
  window::Handler app = srv->AppHandler();
  // Gives the first header whose name matches exactly, or an empty string if none does.
  auto header = [](const window::Response& r, const std::string& k) {
    for (const auto& [hk, v] : r.headers)
      if (hk == k) return v;
    return std::string();
  };
  // The web view may ask for either path. Over the socket /index.html is a 404, as the guard's
  // table shows.
  for (const char* path : {"/", "/index.html"}) {
    window::Response page = app({"GET", path, {}, ""});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(header(page, "Cache-Control"), "no-store");
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
    std::string script = "<head>\n<script>history.replaceState(null, \"\", \"/?t=" + srv->Token() +
                         "\");window.QV_BASE = \"" + srv->Base() + "\";</script>";
    // The expected text begins with the head tag itself, so equal positions mean that the script
    // directly follows the first one and runs before the rest of the page. Two misses would be
    // equal as well, which the next line rules out.
    EXPECT_EQ(page.body.find(script), page.body.find("<head>"));
    EXPECT_NE(page.body.find(script), std::string::npos) << page.body;
  }
  // No token needed: the handler sets it, replacing any the request had.
  window::Response users = app({"GET", "/api/profiles", {{"X-Token", "stale"}}, ""});
  EXPECT_EQ(users.status, 200) << users.body;
  EXPECT_NE(users.body.find("\"cand\""), std::string::npos);
  // The web view's own Host and Origin are the page's.
  window::Response mine = app({"POST", "/api/stop", {{"Host", "app"}, {"Origin", "quorvel://app"}}, "{}"});
  // 409 is the stop handler's own answer, so the request got through the guard; a refused Host or
  // Origin would have given 403.
  EXPECT_EQ(mine.status, 409) << mine.body;
  // The origin rule still holds.
  window::Response foreign = app({"POST", "/api/stop", {{"Origin", "http://evil.test"}}, "{}"});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "forbidden origin\n");
  window::Response own = app({"POST", "/api/stop", {{"Origin", srv->Base()}}, "{}"});
  EXPECT_EQ(own.status, 409);
  EXPECT_EQ(own.body, "{\"error\":\"No run is going on\"}\n");
  // A query reaches the handler.
  srv->LogActivity("info", "one");
  srv->LogActivity("info", "two");
  // Two lines were logged and since=1 leaves out the first, so only "two" comes back. If the query
  // were lost on the way, both would.
  window::Response act = app({"GET", "/api/activity?since=1", {}, ""});
  Json a = Json::parse(act.body);
  ASSERT_EQ(a["lines"].size(), 1u);
  EXPECT_NE(a["lines"][0].get<std::string>().find("two"), std::string::npos);
}

// A body is taken by its route's rule in the table, on both doors: the small rule refuses past
// 2 MB, an upload route reads its larger form and hands it to the handler.
TEST_F(Guard, BodyRulesHoldOnBothDoors) {
  // 3 MiB, or 3,145,728 bytes: too much for the small rule, but within what an upload route takes.
  // The character is not in the base64 alphabet, so the upload below is read in full and then
  // fails in its handler.
  const std::string big(3u << 20, '!');
  window::Handler app = srv->AppHandler();
  window::Response small = app({"POST", "/api/stop", {{"Content-Type", "application/json"}}, big});
  EXPECT_EQ(small.status, 413);
  EXPECT_EQ(small.body, "{\"error\":\"request too large\"}\n");
  const std::string form =
      "--B\r\nContent-Disposition: form-data; name=\"resume_name\"\r\n\r\ncv.txt\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"resume_b64\"\r\n\r\n" +
      big + "\r\n--B--\r\n";
  window::Response upload =
      app({"POST", "/api/resume/peek", {{"Content-Type", "multipart/form-data; boundary=B"}}, form});
  // A 400 with the handler's own message, not a 413, shows that the form was let through and its
  // parts were read.
  EXPECT_EQ(upload.status, 400);
  EXPECT_EQ(upload.body, "{\"error\":\"the resume did not arrive correctly - try again\"}\n");

  // The socket's door: a chunked body announces no length, so it is refused once read.
  char size[32];
  // Chunk sizes are written in hexadecimal: 3,145,728 becomes 300000.
  std::snprintf(size, sizeof size, "%zx", big.size());
  std::string out =
      rawExchange(srv->Port(), "POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->Port()) +
                                   "\r\nX-Token: " + srv->Token() +
                                   "\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                                   "chunked\r\n\r\n" +
                                   size + "\r\n" + big + "\r\n0\r\n\r\n");
  EXPECT_EQ(out.rfind("HTTP/1.1 413", 0), 0u) << out.substr(0, 300);
  EXPECT_NE(out.find("{\"error\":\"request too large\"}"), std::string::npos) << out.substr(0, 300);
}

// The rule is the route's wherever the table puts it, under any name.
TEST(RouteTable, BodyRuleIsTheRoutes) {
  ui::Router r;
  // 99 marks a handler that did not run, since no case has that many parts. The second route never
  // sets it, so its cases keep 99 even when they answer 200.
  size_t parts = 99;
  r.add(
      "POST", "/any/{id}/name",
      [&](const ui::Request& rq, ui::HttpReply& rs) {
        parts = rq.form ? rq.form->size() : 0;
        ui::writeText(rs, 200, "ran");
      },
      ui::Lane::Short, ui::kUploadBody);
  r.add("POST", "/any/{id}/other",
        [](const ui::Request&, ui::HttpReply& rs) { ui::writeText(rs, 200, "ran"); });
  // The table reports the largest limit of its routes, here that of the upload route; the route
  // added without a rule doesn't lower it.
  EXPECT_EQ(r.largestBody(), ui::kUploadBody.limit);
  struct Case {
    const char* target;
    size_t bytes;
    bool refusedByHead;
    int status;
    size_t parts;
  };
  // The 3 MiB body passes on one route and is refused by its length on the other, though the paths
  // differ only in the last segment. A path with no route falls under the small limit for the
  // length check, yet serve still answers 404, because there is no route to refuse for.
  const Case cases[] = {
      {"/any/1/name", 3u << 20, false, 200, 1},
      {"/any/1/name", 11u << 20, false, 400, 99},  // read first, then refused
      {"/any/1/other", 3u << 20, true, 413, 99},
      {"/any/1/other", 1000, false, 200, 99},
      {"/any/1/none", 3u << 20, true, 404, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.bytes));
    std::string body = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" +
                       std::string(c.bytes, 'a') + "\r\n--B--\r\n";
    ui::Fields f;
    f.add("Content-Type", "multipart/form-data; boundary=B");
    // The size must be taken before the body is moved into the request below. It is the full size
    // with the form's framing, a little more than the case's `bytes`.
    f.add("Content-Length", std::to_string(body.size()));
    ui::HttpRequest req = ui::MakeRequest("POST", c.target, std::move(f), std::move(body));
    EXPECT_EQ(ui::refusedByLength(r.bodyRule(req), req), c.refusedByHead);
    ui::HttpReply res;
    // Set back for each case, or a count left by an earlier one could pass for this one's.
    parts = 99;
    r.serve(req, res);
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(parts, c.parts);
  }
}

// The window's door converts once: a request as the handlers read it, a reply as the web view
// takes it, with the one internal-error answer for a body that cannot be read.
TEST(WebViewDoor, RequestAndReply) {
  window::Request in{"POST",
                     "/api/x/y?since=3",
                     {{"host", "app"},
                      {"Origin", "quorvel://app"},
                      {"X-Token", "stale"},
                      {"Content-Type", "application/x-www-form-urlencoded"},
                      {"X-A", "1"}},
                     "b=2"};
  ui::HttpRequest r = ui::FromWebView(in, "127.0.0.1:4242", "tok");
  // The request came with a lowercase "host". Replacing it must ignore case, or the handlers would
  // see two.
  EXPECT_EQ(r.headers.count("Host"), 1u);
  EXPECT_EQ(r.headers.get("Host"), "127.0.0.1:4242");
  // The web view's own origin is dropped, while the foreign one further down is kept, so that the
  // origin rule can still refuse it.
  EXPECT_FALSE(r.headers.has("Origin"));
  EXPECT_EQ(r.headers.get("X-Token"), "tok");
  EXPECT_EQ(r.headers.get("X-A"), "1");
  EXPECT_EQ(r.segments, (std::vector<std::string>{"api", "x", "y"}));
  // Parameters from the query and from the form body end up in one set: `since` comes from the
  // target, `b` from the body.
  EXPECT_EQ(r.params.get("since"), "3");
  EXPECT_EQ(r.params.get("b"), "2");
  EXPECT_EQ(r.body, "b=2");
  in.headers = {{"Origin", "http://evil.test"}};
  EXPECT_EQ(ui::FromWebView(in, "127.0.0.1:4242", "tok").headers.get("Origin"), "http://evil.test");

  // mkstemp writes the name it chose over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/qv-webview-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::write(fd, "abcdef", 6), 6);
  ui::HttpReply slice;
  slice.status = 206;
  slice.headers.set("Content-Type", "text/csv");
  // Offset 2 and length 3 of "abcdef" give "cde". The duplicate gives this body a descriptor of
  // its own, so `fd` is still there for the second reply.
  slice.file = std::make_shared<ui::FileBody>(::dup(fd), 2, 3);
  window::Response got = ui::ToWebView(std::move(slice));
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(got.body, "cde");
  EXPECT_EQ(got.headers, (window::Headers{{"Content-Type", "text/csv"}}));
  ui::HttpReply past;  // a file that shrank after it was opened
  past.status = 200;
  past.headers.set("Content-Type", "text/csv");
  // Promises 100 bytes from a file that holds 6. The short read must replace the whole reply, its
  // status and CSV type included, so that half a file never goes out as a success.
  past.file = std::make_shared<ui::FileBody>(fd, 0, 100);
  got = ui::ToWebView(std::move(past));
  EXPECT_EQ(got.status, 500);
  EXPECT_EQ(got.body, "{\"error\":\"internal error\"}\n");
  EXPECT_EQ(got.headers, (window::Headers{{"Content-Type", "application/json"}}));
  EXPECT_EQ(ui::ToWebView(ui::HttpReply()).status, 200);
}

TEST_F(Guard, InstanceFileAndToken) {
  auto text = ReadFile(JoinPath(s.home, ".ui.json"));
  ASSERT_TRUE(text.has_value());
  Json j = Json::parse(*text);
  EXPECT_EQ(j["url"], srv->Base());
  EXPECT_EQ(j["token"], srv->Token());
  // The server runs inside the test process, so the process id in the file is the test's own.
  EXPECT_EQ(j["pid"], static_cast<long long>(::getpid()));
  struct stat st {};
  ASSERT_EQ(::stat(JoinPath(s.home, ".ui.json").c_str(), &st), 0);
  // The mask drops the file type bits. The file holds the token, so only its owner may read or
  // write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(start, srv->Base() + "/?t=" + srv->Token());
  EXPECT_EQ(srv->Token().size(), 32u);
  EXPECT_EQ(srv->Token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(ui::Server::New()->Token(), srv->Token());
}

TEST(Answers, WriteJson) {
  ui::HttpReply res;
  // A default value is null, and at the top level that is written as an empty list. The null
  // inside the object below stays null, so the rule holds for the outermost value only.
  ui::writeJson(res, OrderedJson());  // a list never filled
  EXPECT_EQ(res.body, "[]\n");
  OrderedJson j = OrderedJson::object();
  j["t"] = "<b>&\u2028";
  j["list"] = nullptr;
  ui::HttpReply res2;
  ui::writeJson(res2, j);
  EXPECT_EQ(res2.body, "{\"t\":\"\\u003cb\\u003e\\u0026\\u2028\",\"list\":null}\n");
  EXPECT_EQ(res2.headers.get("Content-Type"), "application/json");
  ui::HttpReply res3;
  ui::fail(res3, 409, "a < b");
  EXPECT_EQ(res3.status, 409);
  EXPECT_EQ(res3.body, "{\"error\":\"a \\u003c b\"}\n");
}

TEST(Answers, JobIDs) {
  // The last of these has 40 characters, the longest that passes; the same pattern with 41 is
  // among the refused ones.
  for (const char* ok : {"1", "abc_DEF-09", "0123456789012345678901234567890123456789"})
    EXPECT_TRUE(ui::validJobID(ok)) << ok;
  // Dots and slashes are refused, so an ID can't step out of a directory when it becomes part of a
  // path. Letters outside ASCII are refused as well.
  for (const char* bad : {"", "a b", "a/b", "..", "01234567890123456789012345678901234567890", "é"})
    EXPECT_FALSE(ui::validJobID(bad)) << bad;
}

TEST(Answers, DecodeBody) {
  struct Case {
    const char* body;
    const char* members;  // the members read, as JSON
    bool ok;
  };
  // A body cut off midway keeps the members that were complete: with "b" unfinished only "a"
  // remains, and `ok` is false. Text after the closing brace does no harm, as the object was
  // already whole. Anything but an object gives no members.
  const Case cases[] = {
      {R"({"dry_run":true,"limit":3})", R"({"dry_run":true,"limit":3})", true},
      {R"({"dry_run":true,"limit":)", R"({"dry_run":true})", false},
      {R"({"a":1,"b":{"c":2)", R"({"a":1})", false},
      {R"({"a":1} trailing)", R"({"a":1})", true},
      {R"([1,2])", R"({})", false},
      {"", R"({})", false},
      {"garbage", R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ui::Body b = ui::decodeBody(c.body);
    EXPECT_EQ(b.obj, Json::parse(c.members));
    EXPECT_EQ(b.ok, c.ok);
  }
  // There are three outcomes: a whole number gives its value, null counts as not given and leaves
  // the flag alone, and a fraction or a string gives no value and sets the flag. The flag is what
  // tells a wrong member from one left out.
  bool bad = false;
  Json o = Json::parse(R"({"a":5,"b":5.5,"c":"5","d":null})");
  EXPECT_EQ(ui::wholeMember(o, "a", &bad), 5);
  EXPECT_FALSE(bad);
  EXPECT_EQ(ui::wholeMember(o, "d", &bad), std::nullopt);
  EXPECT_FALSE(bad);
  EXPECT_EQ(ui::wholeMember(o, "b", &bad), std::nullopt);
  EXPECT_TRUE(bad);
  // Cleared by hand, or the true left by the fraction would make the check on the string pass by
  // itself.
  bad = false;
  EXPECT_EQ(ui::wholeMember(o, "c", &bad), std::nullopt);
  EXPECT_TRUE(bad);
}

}  // namespace
}  // namespace quorvel::testing
