// The instance file, the forwarding of automatic runs and the address check of /api/open.
#include "ui/instance.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "support/temp_folder.h"
#include "ui/window.h"

namespace quorvel::ui {
namespace {

// The order of the members matters: dir is made from tmp and the variable from dir, and they are
// destroyed in reverse.
struct Home {
  testing::TempFolder tmp{"qv-inst"};
  std::string dir = tmp.sub("data");  // not there yet: WriteInstance creates it
  testing::EnvVar home{"QUORV_HOME", dir.c_str()};
};

// A loopback server standing in for the open window's control server.
struct OpenApp {
  // Answers each automatic-run request with the given status and records what was sent. Returns
  // once the server is running, so a test can send its request at once.
  explicit OpenApp(int status) : status(status) {
    srv.Post(R"(/api/profile/([^/]+)/autorun)", [this](const httplib::Request& req, httplib::Response& res) {
      token = req.get_header_value("X-Token");
      contentType = req.get_header_value("Content-Type");
      body = req.body;
      profile = req.matches[1];
      ++calls;
      // this-> is needed: plain `status` would name the constructor's parameter, which the lambda
      // does not capture.
      res.status = this->status;
      res.set_content("{}", "application/json");
    });
    // Bound before the thread starts, so the port is known to base() as soon as the constructor
    // returns.
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~OpenApp() {
    // stop() makes listen_after_bind return; without it join() would wait forever, and a thread
    // destroyed unjoined ends the program.
    srv.stop();
    th.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  int status;
  httplib::Server srv;
  std::thread th;
  int port = 0;
  // Atomic because the handler runs on a server thread while the test reads the count.
  std::atomic<int> calls{0};
  std::string token, contentType, body, profile;
};

TEST(Instance, WrittenPrivateAndRemovedOnlyByItsOwnProcess) {
  Home h;
  WriteInstance("http://127.0.0.1:4242", "0123456789abcdef0123456789abcdef");
  struct stat st {};
  ASSERT_EQ(stat(InstancePath().c_str(), &st), 0);
  // The file holds the token, so nobody but its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto info = ReadInstance();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->url, "http://127.0.0.1:4242");
  EXPECT_EQ(info->token, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(info->pid, getpid());
  // The file other launches read: its keys, their order and their form stay as they are.
  EXPECT_EQ(ReadFile(InstancePath()).value_or(""),
            R"({"url":"http://127.0.0.1:4242","token":"0123456789abcdef0123456789abcdef","pid":)" +
                std::to_string(getpid()) + "}");

  // Another process's file stays.
  ASSERT_FALSE(WriteFileAtomic(InstancePath(), R"({"url":"http://127.0.0.1:1","token":"x","pid":1})", 0600));
  // The file now names process 1, not this one, so it has to survive the call.
  RemoveInstance();
  EXPECT_TRUE(FileExists(InstancePath()));
  // Writing replaces the other process's file; from here on it carries this process's pid and may
  // be removed.
  WriteInstance("http://127.0.0.1:4242", "t");
  RemoveInstance();
  EXPECT_FALSE(FileExists(InstancePath()));
  RemoveInstance();  // nothing there: no complaint
}

TEST(Instance, AutomaticRunIsTakenOn200And409Only) {
  Home h;
  EXPECT_FALSE(SendRunToOpenApp("cand"));  // no instance file
  for (int status : {200, 409, 400, 404, 500}) {
    OpenApp app(status);
    // Each round has a new server on its own port, so the file is written again.
    WriteInstance(app.base(), "feedfacefeedfacefeedfacefeedface");
    EXPECT_EQ(SendRunToOpenApp("cand"), status == 200 || status == 409) << status;
    // One request per call: a refusal is not retried.
    EXPECT_EQ(app.calls.load(), 1);
    EXPECT_EQ(app.token, "feedfacefeedfacefeedfacefeedface");
    EXPECT_EQ(app.contentType, "application/json");
    EXPECT_EQ(app.body, "{}");
    EXPECT_EQ(app.profile, "cand");
  }
}

TEST(Instance, TokenGoesOnlyToLoopbackWithAValidProfileID) {
  Home h;
  OpenApp app(200);
  WriteInstance(app.base(), "tok");
  // These ids are refused before a request is made, as the count of 0 below shows, although the
  // instance file is good and the server would answer 200.
  for (const std::string& bad :
       std::vector<std::string>{"../x", "a/b", "", "has space", std::string(41, 'a')})
    EXPECT_FALSE(SendRunToOpenApp(bad)) << bad;
  EXPECT_EQ(app.calls.load(), 0);
  // An instance file naming another host never gets the token.
  for (const std::string& url : std::vector<std::string>{
           "http://127.0.0.1.evil.example:" + std::to_string(app.port),
           "http://evil@127.0.0.1:" + std::to_string(app.port), "https://127.0.0.1:1", ""}) {
    // Written by hand to put in addresses that merely resemble the loopback one: a longer host
    // name, a user name before the host, https, and an empty text.
    ASSERT_FALSE(
        WriteFileAtomic(InstancePath(), "{\"url\":\"" + url + "\",\"token\":\"tok\",\"pid\":1}", 0600));
    EXPECT_FALSE(SendRunToOpenApp("cand")) << url;
  }
  // The address with a user name does lead to this server's port, so a request sent there would be
  // counted.
  EXPECT_EQ(app.calls.load(), 0);
  // A file that cannot be parsed gives the same answer as a missing one.
  ASSERT_FALSE(WriteFileAtomic(InstancePath(), "not json", 0600));
  EXPECT_FALSE(SendRunToOpenApp("cand"));
}

TEST(Instance, DeadServerIsNotTaken) {
  Home h;
  int port;
  {
    // The block stops the server but keeps its port number, which leaves an instance file pointing
    // at a port where nothing listens.
    OpenApp app(200);
    port = app.port;
  }
  WriteInstance("http://127.0.0.1:" + std::to_string(port), "tok");
  EXPECT_FALSE(SendRunToOpenApp("cand"));
}

TEST(OpenAddress, HttpsAnyHostHttpOnlyLoopback) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://www.naukri.com/job-listings-1", true},
      {"https://careers.acme.example/apply?x=1", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:4242/reports/cand/2026-03-02_1000.html?t=abc", true},
      {"http://127.0.0.1.evil.example", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1@evil.example", false},
      {"https://user@evil.example", false},
      {"http://localhost:4242/", false},
      {"http://evil.example/", false},
      {"http://127.0.0.1:abc/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
      {"https://", false},
      {"https://a b.example/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenAllowed(c.url), c.ok) << c.url;
}

TEST(OpenAddress, BrowserGetsTheAddressAsOneArgument) {
  Home h;
  // A stand-in xdg-open on PATH records its arguments.
  std::string bin = h.tmp.sub("bin");
  std::filesystem::create_directories(bin);
  std::string out = bin + "/args";
  // The script writes the number of its arguments and then one argument per line.
  ASSERT_FALSE(
      WriteFileAtomic(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " + out + "\n", 0755));
  {
    const char* path = std::getenv("PATH");
    testing::EnvVar onPath("PATH", (bin + ":" + (path ? path : "")).c_str());
    // A shell would split this address at the space and act on & and $( ). The expected "1" and
    // the unchanged text show that none does.
    OpenBrowser("https://jobs.example/a?b=1&c=$(touch /tmp/x) 2");
  }
  std::string got;
  // The script may finish after OpenBrowser has returned, so its file is awaited for up to 50 x
  // 100 ms = 5 s.
  for (int i = 0; i < 50 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto r = ReadFile(out)) got = *r;
  }
  EXPECT_EQ(got, "1\nhttps://jobs.example/a?b=1&c=$(touch /tmp/x) 2\n");
}

}  // namespace
}  // namespace quorvel::ui
