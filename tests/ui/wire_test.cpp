// The HTTP front alone, with a stub handler and small limits, over real loopback sockets: bodies
// and their bounds, pipelining, deadlines, a throwing handler, the connection cap and the end.
#include "ui/wire.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/memory_bound.h"
#include "support/temp_folder.h"
#include "support/time_bound.h"
#include "ui/fixture.h"
#include "ui/peer.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using ui::HttpReply;
using ui::HttpRequest;

// The front with a stub behind it. The handler answers by path:
//   /block    waits on the gate, then 200 "done"
//   /throw    throws
//   /file     the test's file as a file body
//   /long...  (lane Long) waits on the gate like /block
//   /ctl      (lane Control) 200 "ctl"
//   else      200 "<method> <target> body=<body> trail=<X-Trail fields>"
// and records every path it ran. The head hook counts heads and refuses "/refuse" with 403.
struct Front {
  explicit Front(ui::WireLimits limits = {}) {
    ui::WireHooks hooks;
    hooks.head = [this](const HttpRequest& req) -> std::optional<HttpReply> {
      ++heads;
      if (req.target != "/refuse") return std::nullopt;
      HttpReply r;
      r.status = 403;
      r.setContent("refused\n", "text/plain");
      return r;
    };
    hooks.handle = [this](const HttpRequest& req, HttpReply& res) {
      {
        std::lock_guard lk(mu);
        ran.push_back(req.target);
      }
      if (req.target == "/throw") throw std::runtime_error("handler failed");
      if (req.target == "/block" || req.target.starts_with("/long")) {
        gate.pass();
        res.setContent("done", "text/plain");
        return;
      }
      if (req.target == "/ctl") {
        res.setContent("ctl", "text/plain");
        return;
      }
      if (req.target == "/file") {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        res.file = std::make_shared<ui::FileBody>(fd, 0, fileSize);
        return;
      }
      res.setContent(req.method + " " + req.target + " body=" + req.body +
                         " trail=" + std::to_string(req.headers.count("X-Trail")),
                     "text/plain");
    };
    hooks.lane = [](const HttpRequest& req) {
      return req.target.starts_with("/long") ? ui::Lane::Long
             : req.target == "/ctl"          ? ui::Lane::Control
                                             : ui::Lane::Short;
    };
    auto w = ui::Wire::Listen(std::move(hooks), limits);
    if (w) wire = std::move(*w);
  }
  ~Front() {
    gate.open();
    wire.reset();
  }

  int port() const { return wire->Port(); }
  // Makes `busy` a connection whose request waits on the gate and `idle` one answered and
  // waiting for its next; false when either did not get so far.
  bool busyAndIdle(Peer& busy, Peer& idle);
  // Makes /file answer a file of zeros of that size at `path`.
  bool serveFile(const std::string& path, uint64_t size) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    file = path;
    fileSize = size;
    return sized;
  }
  bool ranPath(const std::string& target) {
    std::lock_guard lk(mu);
    return std::find(ran.begin(), ran.end(), target) != ran.end();
  }

  std::atomic<int> heads{0};
  std::mutex mu;
  std::vector<std::string> ran;
  Gate gate;
  std::string file;
  uint64_t fileSize = 0;
  std::unique_ptr<ui::Wire> wire;
};

std::string get(const std::string& target, const std::string& more = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

bool Front::busyAndIdle(Peer& busy, Peer& idle) {
  return busy.send(get("/block")) && gate.arrived(1) && idle.send(get("/a")) && idle.read();
}

std::string post(const std::string& target, const std::string& fields, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n" + body;
}

struct Case {
  const char* name;
  std::function<void(ui::WireLimits&)> limits;
  std::function<void(Front&)> run;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// At most n connections, none ended early by its waits.
std::function<void(ui::WireLimits&)> capped(size_t n) {
  return [n](ui::WireLimits& l) {
    l.connections = n;
    l.headTime = 30s;
    l.idle = 30s;
  };
}

const Case kCases[] = {
    {"ChunkedBodyIsWholeAndItsTrailerIgnored", nullptr,
     [](Front& f) {
       Peer p(f.port());
       p.send(post("/echo", "Transfer-Encoding: chunked\r\n",
                   "4\r\nWiki\r\n5\r\npedia\r\n0\r\nX-Trail: 1\r\n\r\n"));
       auto r = p.read();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 200);
       EXPECT_EQ(r->body, "POST /echo body=Wikipedia trail=0");
     }},
    {"ChunkedBodyOverTheLimit", [](ui::WireLimits& l) { l.maxBody = 16; },
     [](Front& f) {
       Peer p(f.port());
       p.send(post("/echo", "Transfer-Encoding: chunked\r\n",
                   "20\r\n" + std::string(32, 'x') + "\r\n0\r\n\r\n"));
       auto r = p.read();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 413);
       EXPECT_TRUE(p.closed());
       EXPECT_FALSE(f.ranPath("/echo"));
     }},
    {"AnyCodingButChunkedIsRefused", nullptr,
     [](Front& f) {
       struct Coding {
         std::string fields;
         int status;
       };
       const Coding codings[] = {
           {"Transfer-Encoding: gzip, chunked\r\n", 501},
           {"Transfer-Encoding: chunked, identity\r\n", 501},
           {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
           {"Transfer-Encoding: xchunked\r\n", 501},
           {"Transfer-Encoding: gzip\r\n", 501},
           {"Transfer-Encoding: chunked, chunked\r\n", 400},
       };
       for (const auto& c : codings) {
         Peer p(f.port());
         // The "body" is a second request when the coding is not read as chunked.
         p.send(post("/echo", c.fields, "0\r\n\r\n" + get("/smuggled")));
         auto r = p.read();
         ASSERT_TRUE(r) << c.fields;
         EXPECT_EQ(r->status, c.status) << c.fields;
         EXPECT_TRUE(p.closed()) << c.fields;
       }
       EXPECT_FALSE(f.ranPath("/smuggled"));
       EXPECT_FALSE(f.ranPath("/echo"));
     }},
    {"ExpectContinueThenRefused", nullptr,
     [](Front& f) {
       Peer refused(f.port());
       refused.send(post("/refuse", "Expect: 100-continue\r\nContent-Length: 5\r\n", ""));
       auto r = refused.read();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 403);  // no 100 before the refusal
       EXPECT_TRUE(refused.closed());

       Peer accepted(f.port());
       accepted.send(post("/echo", "Expect: 100-continue\r\nContent-Length: 5\r\n", ""));
       auto interim = accepted.read();
       ASSERT_TRUE(interim);
       EXPECT_EQ(interim->status, 100);
       accepted.send("hello");
       auto last = accepted.read();
       ASSERT_TRUE(last);
       EXPECT_EQ(last->body, "POST /echo body=hello trail=0");
     }},
    {"PipelinedRequestsAnsweredInOrder", nullptr,
     [](Front& f) {
       Peer p(f.port());
       p.send(get("/a") + post("/b", "Content-Length: 2\r\n", "hi"));
       auto a = p.read(), b = p.read();
       ASSERT_TRUE(a && b);
       EXPECT_EQ(a->body, "GET /a body= trail=0");
       EXPECT_EQ(b->body, "POST /b body=hi trail=0");
       EXPECT_EQ(f.heads.load(), 2);
     }},
    {"BodyThatStallsIsClosed", [](ui::WireLimits& l) { l.bodyTime = 200ms; },
     [](Front& f) {
       Peer p(f.port());
       p.send(post("/echo", "Content-Length: 10\r\n", "abc"));
       const auto from = std::chrono::steady_clock::now();
       EXPECT_TRUE(p.closed(TimeBound(3s)));
       EXPECT_LT(std::chrono::steady_clock::now() - from, TimeBound(2s));
       EXPECT_FALSE(f.ranPath("/echo"));
     }},
    {"ReaderThatStallsIsClosedAndCostsNoFile", [](ui::WireLimits& l) { l.writeTime = 1s; },
     [](Front& f) {
       TempFolder dir;
       ASSERT_TRUE(f.serveFile(dir.sub("big.csv"), 64u << 20));
       const long before = ResidentKiB();
       std::vector<Peer> readers;
       for (int i = 0; i < 8; ++i) {
         readers.emplace_back(f.port(), 16384);
         readers.back().send(get("/file"));
       }
       std::this_thread::sleep_for(TimeBound(1500ms));
       const long grown = ResidentKiB() - before;
       EXPECT_LT(grown, MemoryBound(32 * 1024)) << "KiB";
       // Whatever the socket buffers held comes first, then the end.
       for (auto& r : readers) EXPECT_TRUE(r.closed(TimeBound(3s)));
       // A reader that reads gets the whole file.
       Peer whole(f.port());
       whole.send(get("/file"));
       auto r = whole.read(TimeBound(10s));
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 200);
       EXPECT_EQ(r->body.size(), f.fileSize);
     }},
    {"HandlerThatThrowsGets500AndAllLivesOn", nullptr,
     [](Front& f) {
       Peer p(f.port());
       p.send(get("/throw"));
       auto r = p.read();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 500);
       EXPECT_EQ(r->body, "{\"error\":\"internal error\"}\n");
       p.send(get("/after"));
       auto again = p.read();
       ASSERT_TRUE(again);
       EXPECT_EQ(again->status, 200);
       Peer other(f.port());
       other.send(get("/other"));
       ASSERT_TRUE(other.read());
     }},
    {"BodyRefusedUnderASmallHeadLimit",
     [](ui::WireLimits& l) {
       l.headBytes = 1024;
       l.maxBody = 16;
     },
     [](Front& f) {
       // The refused body is read and dropped, and what follows the answer lingers: neither may
       // read more at once than the connection's buffer holds.
       Peer p(f.port());
       p.send(post("/echo", "Content-Length: 100000\r\n", std::string(100000, 'x')));
       auto r = p.read();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 413);
       Peer next(f.port());
       next.send(get("/next"));
       ASSERT_TRUE(next.read());
     }},
    {"AtTheCapTheOldestStalledHeadGoes", capped(4),
     [](Front& f) {
       rlimit before{};
       ::getrlimit(RLIMIT_NOFILE, &before);
       std::vector<Peer> stalled;
       for (int i = 0; i < 4; ++i) {
         stalled.emplace_back(f.port());
         stalled.back().send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
         std::this_thread::sleep_for(20ms);  // the order the front sees them in
       }
       std::vector<Peer> pages;  // kept open, so each newcomer meets a full house
       for (int i = 0; i < 3; ++i) {
         Peer& p = pages.emplace_back(f.port());
         p.send(get("/page"));
         auto r = p.read(TimeBound(1s));
         ASSERT_TRUE(r) << i;
         EXPECT_EQ(r->status, 200);
       }
       // Each newcomer took the place of the oldest stalled head.
       for (int i = 0; i < 3; ++i) EXPECT_TRUE(stalled[i].closed(TimeBound(1s))) << i;
       EXPECT_FALSE(stalled[3].closed(200ms));
       // The front leaves the process's descriptor limit as it was.
       rlimit after{};
       ::getrlimit(RLIMIT_NOFILE, &after);
       EXPECT_EQ(after.rlim_cur, before.rlim_cur);
     }},
    {"AtTheCapARunningRequestStays",
     [](ui::WireLimits& l) {
       l.connections = 2;
       l.idle = 30s;
     },
     [](Front& f) {
       Peer busy(f.port()), idle(f.port());
       ASSERT_TRUE(f.busyAndIdle(busy, idle));
       Peer p(f.port());  // the idle one goes, not the one waiting on its handler
       p.send(get("/page"));
       ASSERT_TRUE(p.read(TimeBound(1s)));
       EXPECT_TRUE(idle.closed(TimeBound(1s)));
       f.gate.open();
       auto r = busy.read();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->body, "done");
     }},
    {"WaitingConnectionsAreCheapAndManyAreHeld",
     [](ui::WireLimits& l) {
       l.headTime = 30s;
       l.idle = 30s;
     },
     [](Front& f) {
       // Well over a thousand, as the descriptors allow: each costs its socket and a few
       // hundred bytes, a started head its bytes as well.
       const long before = ResidentKiB();
       std::vector<Peer> silent, started;
       for (int i = 0; i < 1500; ++i) {
         silent.emplace_back(f.port());
         started.emplace_back(f.port()).send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
       }
       Peer page(f.port());
       page.send(get("/page"));
       ASSERT_TRUE(page.read(TimeBound(2s)));
       const long grown = ResidentKiB() - before;
       std::printf("[figure] %ld KiB for 3000 waiting connections\n", grown);
       EXPECT_LT(grown, MemoryBound(3000 * 6)) << "KiB";
       int ended = 0;
       for (auto* group : {&silent, &started})
         for (auto& p : *group) ended += p.endedNow();
       EXPECT_EQ(ended, 0);
     }},
    {"AtTheCapStrangersGoBeforeKnownConnections", capped(3),
     [](Front& f) {
       Peer known(f.port());  // the oldest, waiting for its next request
       known.send(get("/a"));
       ASSERT_TRUE(known.read());
       std::vector<Peer> strangers;
       for (int i = 0; i < 2; ++i) {
         Peer& p = strangers.emplace_back(f.port());
         if (i == 1) p.send("GET /slow HTTP/1.1\r\n");
         std::this_thread::sleep_for(20ms);
       }
       std::vector<Peer> pages;  // kept open, so each newcomer meets a full house
       for (int i = 0; i < 2; ++i) {
         Peer& page = pages.emplace_back(f.port());
         page.send(get("/page"));
         ASSERT_TRUE(page.read(TimeBound(1s))) << i;
         EXPECT_TRUE(strangers[i].closed(TimeBound(1s))) << i;
       }
       known.send(get("/b"));
       auto r = known.read(TimeBound(1s));
       ASSERT_TRUE(r);
       EXPECT_EQ(r->body, "GET /b body= trail=0");
     }},
    {"UnfinishedHeadsOverTheirBudgetGoOldestFirst",
     [](ui::WireLimits& l) {
       l.headBudget = 70u << 10;
       l.headTime = 30s;
     },
     [](Front& f) {
       // Each holds 20 to 40 KiB: the budget takes one to three of them, never four.
       std::vector<Peer> heads;
       for (int i = 0; i < 4; ++i) {
         Peer& p = heads.emplace_back(f.port());
         p.send("GET /slow HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p'));
         std::this_thread::sleep_for(50ms);
       }
       EXPECT_TRUE(heads[0].closed(TimeBound(1s)));
       heads[3].send("\r\n\r\n");
       auto r = heads[3].read(TimeBound(1s));
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 200);
     }},
    {"ReadersThatNeverReadLeaveThePageAPlace",
     [](ui::WireLimits& l) {
       l.connections = 8;
       l.writeTime = 30s;
     },
     [](Front& f) {
       TempFolder dir;
       ASSERT_TRUE(f.serveFile(dir.sub("big.csv"), 16u << 20));
       std::vector<Peer> readers;
       for (int i = 0; i < 10; ++i) {
         readers.emplace_back(f.port(), 4096);
         readers.back().send(get("/file"));
         std::this_thread::sleep_for(20ms);
       }
       for (int i = 0; i < 3; ++i) {
         Peer page(f.port());
         page.send(get("/page"));
         auto r = page.read(TimeBound(1s));
         ASSERT_TRUE(r) << i;
         EXPECT_EQ(r->status, 200);
       }
       // The readers that waited longest gave way; the last ones are still served.
       EXPECT_TRUE(readers[0].closed(TimeBound(1s)));
       EXPECT_FALSE(readers[9].closed(100ms));
     }},
    {"StopAnswersWhatIsUnderWayAndTakesNothingNew", nullptr,
     [](Front& f) {
       Peer busy(f.port()), idle(f.port());
       ASSERT_TRUE(f.busyAndIdle(busy, idle));
       std::atomic<bool> stopped{false};
       std::thread stop([&] {
         f.wire->Stop(TimeBound(10s));
         stopped = true;
       });
       EXPECT_TRUE(idle.closed(TimeBound(1s)));
       Peer late(f.port());
       late.send(get("/late"));
       EXPECT_FALSE(late.read(300ms));
       EXPECT_FALSE(stopped.load());  // the running handler is waited for
       f.gate.open();
       auto r = busy.read(TimeBound(2s));
       ASSERT_TRUE(r);
       EXPECT_EQ(r->body, "done");
       EXPECT_TRUE(busy.closed(TimeBound(1s)));
       stop.join();
       EXPECT_FALSE(f.ranPath("/late"));
     }},
    {"StopWaitsNoLongerThanItsGrace", nullptr,
     [](Front& f) {
       Peer busy(f.port());
       busy.send(get("/block"));
       ASSERT_TRUE(f.gate.arrived(1));
       const auto from = std::chrono::steady_clock::now();
       f.wire->Stop(300ms);
       const auto took = std::chrono::steady_clock::now() - from;
       EXPECT_GE(took, 300ms);
       EXPECT_LT(took, TimeBound(2s));
     }},
    {"LongRequestsLeaveTheShortWorkers",
     [](ui::WireLimits& l) {
       l.workers = 1;
       l.longWorkers = 2;
     },
     [](Front& f) {
       std::vector<Peer> waiting;
       for (int i = 0; i < 3; ++i) {
         waiting.emplace_back(f.port());
         waiting.back().send(get("/long" + std::to_string(i)));
       }
       ASSERT_TRUE(f.gate.arrived(2));
       Peer page(f.port());
       page.send(get("/activity"));
       auto r = page.read(TimeBound(1s));
       ASSERT_TRUE(r);
       EXPECT_EQ(r->status, 200);
       // Nor does run control wait behind them.
       Peer control(f.port());
       control.send(get("/ctl"));
       auto c = control.read(TimeBound(1s));
       ASSERT_TRUE(c);
       EXPECT_EQ(c->body, "ctl");
     }},
    {"DestructionRunsNothingQueued", [](ui::WireLimits& l) { l.workers = 1; },
     [](Front& f) {
       Peer busy(f.port());
       busy.send(get("/block"));
       ASSERT_TRUE(f.gate.arrived(1));
       std::vector<Peer> queued;
       for (const char* t : {"/queued1", "/queued2"}) {
         queued.emplace_back(f.port());
         queued.back().send(get(t));
       }
       std::this_thread::sleep_for(100ms);  // both are in the queue behind /block
       const int port = f.port();
       std::atomic<bool> gone{false};
       std::thread end([&] {
         f.wire.reset();
         gone = true;
       });
       std::this_thread::sleep_for(200ms);
       EXPECT_FALSE(gone.load());  // the running handler is waited for
       Peer late(port);            // but nothing new is taken meanwhile
       EXPECT_TRUE(!late.ok() || late.closed(TimeBound(1s)));
       f.gate.open();
       end.join();
       EXPECT_TRUE(f.ranPath("/block"));
       EXPECT_FALSE(f.ranPath("/queued1"));
       EXPECT_FALSE(f.ranPath("/queued2"));
     }},
};

class WireTest : public ::testing::TestWithParam<Case> {};

TEST_P(WireTest, Behaves) {
  ui::WireLimits limits;
  limits.headTime = 2s;
  limits.idle = 2s;
  limits.bodyTime = 5s;
  limits.writeTime = 5s;
  limits.workers = 4;
  limits.longWorkers = 4;
  if (GetParam().limits) GetParam().limits(limits);
  Front f(limits);
  ASSERT_TRUE(f.wire);
  GetParam().run(f);
}

INSTANTIATE_TEST_SUITE_P(Cases, WireTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::testing
