// The Debian package as a user gets it: the .deb that CTest's setup step built from this build
// folder, unpacked with dpkg-deb into a temporary root and run from there, so every helper and
// icon must be found relative to the unpacked program.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/child.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/process/process.h"
#include "support/temp_folder.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDebDir = QUORVEL_DEB_DIR;

// The one package the setup step left.
std::string debFile() {
  std::string found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kDebDir, ec))
    if (e.path().extension() == ".deb") found = e.path().string();
  return found;
}

// A tool's exit code and its output (stdout and stderr together); -1 when it could not start.
struct Ran {
  int code = -1;
  std::string out;
};
Ran run(const std::vector<std::string>& argv) {
  auto r = process::RunCollect(argv);
  if (!r) return {-1, r.error().message()};
  return {WIFEXITED(r->status) ? WEXITSTATUS(r->status) : -1, r->output};
}

bool waitFor(const std::function<bool()>& f, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return f();
}

// The package unpacked into a root of its own, and a data folder for the program.
class Unpacked : public ::testing::Test {
 protected:
  void SetUp() override {
    deb = debFile();
    ASSERT_FALSE(deb.empty()) << "no package in " << kDebDir;
    root = tmp.sub("root");
    home = tmp.sub("home");
    ASSERT_FALSE(MakeDirs(home));
    Ran x = run({"dpkg-deb", "-x", deb, root});
    ASSERT_EQ(x.code, 0) << x.out;
    exe = root + "/usr/bin/quorvel";
  }
  // Programs of the tree that outlived their test (a window the launcher started is no child
  // of ours) are ended.
  void TearDown() override {
    if (root.empty()) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      std::error_code lec;
      std::string target = fs::read_symlink(e.path() / "exe", lec).string();
      if (!lec && StartsWith(target, root + "/")) process::End(std::atoi(e.path().filename().c_str()));
    }
  }
  std::map<std::string, std::optional<std::string>> env() const { return {{"QUORV_HOME", home}}; }
  std::string field(const std::string& name) const {
    return TrimASCII(run({"dpkg-deb", "-f", deb, name}).out);
  }

  TempFolder tmp{"qv-package"};
  std::string deb, root, home, exe;
};

TEST_F(Unpacked, CarriesTheProgramsVersionItsTreeAndDependencies) {
  const std::string version = field("Version");
  EXPECT_EQ(version, QUORVEL_VERSION);
  EXPECT_EQ(fs::path(deb).filename().string(), "quorvel_" + version + "_amd64.deb");
  EXPECT_EQ(field("Package"), "quorvel");
  // dpkg-shlibdeps found the libraries of the program and of the window module; the browser
  // it drives is named as it stands.
  const std::string depends = field("Depends");
  for (const char* dep : {"chromium", "libsqlite3-0", "libpoppler-cpp", "libwebkit2gtk-4.1-0"})
    EXPECT_TRUE(Contains(depends, dep)) << dep << " in " << depends;

  for (const char* file :
       {"usr/bin/quorvel", "usr/lib/quorvel/quorvel-pdftext", "usr/lib/quorvel/libquorvel-window.so",
        "usr/share/applications/quorvel.desktop", "usr/share/icons/hicolor/scalable/apps/quorvel.svg",
        "usr/share/icons/hicolor/48x48/apps/quorvel.png", "usr/share/icons/hicolor/128x128/apps/quorvel.png",
        "usr/share/metainfo/quorvel.metainfo.xml", "usr/share/doc/quorvel/copyright",
        "usr/share/doc/quorvel/changelog.gz"})
    EXPECT_TRUE(FileExists(root + "/" + file)) << file;

  Child v(exe, {"version"}, env(), tmp.path());
  EXPECT_EQ(v.Wait(std::chrono::seconds(20)), 0) << v.Err();
  EXPECT_EQ(v.Out(), "Quorvel " + version + "\n");

  // A headless run of a profile that does not exist: the bad-options exit, with the reason.
  Child bad(exe, {"run", "-profile", "nobody"}, env(), tmp.path());
  EXPECT_EQ(bad.Wait(std::chrono::seconds(20)), 2);
  EXPECT_TRUE(Contains(bad.Out() + bad.Err(), "profile \"nobody\" not found")) << bad.Out() << bad.Err();
}

TEST_F(Unpacked, LintianAndTheEntryValidatorFindNoFault) {
  Ran lint = run({"lintian", "--fail-on", "error", deb});
  EXPECT_EQ(lint.code, 0) << lint.out;
  EXPECT_FALSE(Contains(lint.out, "\nE: ") || StartsWith(lint.out, "E: ")) << lint.out;

  Ran entry = run({"desktop-file-validate", root + "/usr/share/applications/quorvel.desktop"});
  EXPECT_EQ(entry.code, 0) << entry.out;
  EXPECT_EQ(TrimASCII(entry.out), "");
}

TEST_F(Unpacked, BrowserFallbackServesThePageAndReadsAPdfWithTheUnpackedHelper) {
  // The desktop's browser is a script that notes the address it was given.
  const std::string bin = tmp.sub("bin"), opened = tmp.sub("opened.txt");
  ASSERT_FALSE(MakeDirs(bin));
  ASSERT_FALSE(
      WriteFileAtomic(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + opened + "\n", 0755));
  auto e = env();
  e["DISPLAY"] = std::nullopt;
  e["WAYLAND_DISPLAY"] = std::nullopt;
  e["PATH"] = bin + ":" + std::string(std::getenv("PATH"));
  Child c(exe, {}, e, tmp.path());
  ASSERT_TRUE(c.WaitOut("\n", std::chrono::seconds(20))) << c.Err();
  const std::string prefix = "Quorvel is open in your browser: ";
  std::string out = c.Out();
  ASSERT_TRUE(StartsWith(out, prefix + "http://127.0.0.1:")) << out;
  const std::string address = TrimASCII(out.substr(prefix.size()));
  ASSERT_TRUE(waitFor([&] { return FileExists(opened); }, std::chrono::seconds(5)));
  EXPECT_EQ(ReadFile(opened).value_or(""), address + "\n");

  // http://127.0.0.1:PORT/?t=TOKEN
  const std::string hostPort = address.substr(7, address.find('/', 7) - 7);
  const std::string token = address.substr(address.find("?t=") + 3);
  int port = 0;
  std::from_chars(hostPort.data() + hostPort.find(':') + 1, hostPort.data() + hostPort.size(), port);
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(20, 0);
  auto page = cli.Get(address.substr(address.find('/', 7)));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(Contains(page->body, "Quorvel"));

  const char* source = std::getenv("QUORV_SOURCE_DIR");
  ASSERT_TRUE(source);
  const std::string pdf = ReadFile(std::string(source) + "/tests/resume/data/resume.pdf").value_or("");
  ASSERT_FALSE(pdf.empty());
  auto peek = [&] {
    return cli.Post("/api/resume/peek", {{"X-Token", token}},
                    httplib::MultipartFormDataItems{{"resume", pdf, "cv.pdf", "application/pdf"}});
  };
  auto read = peek();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200) << read->body;
  EXPECT_TRUE(Contains(read->body, "\"name\":\"Asha Rao\"")) << read->body;

  // Without the unpacked reader the PDF is not read: the installed program never falls back
  // to the build folder's.
  ASSERT_EQ(::unlink((root + "/usr/lib/quorvel/quorvel-pdftext").c_str()), 0);
  auto unread = peek();
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->status, 400) << unread->body;

  c.Signal(SIGINT);
  EXPECT_EQ(c.Wait(std::chrono::seconds(20)), 0);
}

// ---- the window under Xvfb ----

// One top-level window as xwininfo lists it: id, title and class.
struct XWindow {
  std::string id, title, klass;
};

// The windows under the root whose title is `title`: lines like
//   0x20000e "Quorvel": ("quorvel" "Quorvel")  1280x800+0+0  +0+0
std::vector<XWindow> windowsTitled(const std::string& title) {
  std::vector<XWindow> out;
  for (const auto& line : Split(run({"xwininfo", "-root", "-tree"}).out, "\n")) {
    std::string l(TrimASCII(line));
    const std::string named = " \"" + title + "\": (\"";
    auto at = l.find(named);
    if (!StartsWith(l, "0x") || at == std::string::npos) continue;
    auto parts = Split(l.substr(at + named.size()), "\"");  // name, " ", class, ")..."
    if (parts.size() < 3) continue;
    out.push_back({l.substr(0, at), title, parts[2]});
  }
  return out;
}

// A CARDINAL list property in full: xprop's "NAME = 1, 2, 3".
std::vector<unsigned long> cardinals(const std::string& id, const std::string& prop) {
  Ran r = run({"xprop", "-id", id, "-notype", "-f", prop, "32c", " = $0+\n", prop});
  std::vector<unsigned long> out;
  auto eq = r.out.find(" = ");
  if (r.code != 0 || eq == std::string::npos) return out;
  for (const auto& v : Split(r.out.substr(eq + 3), ",")) {
    std::string t(TrimASCII(v));
    unsigned long n = 0;
    if (std::from_chars(t.data(), t.data() + t.size(), n).ec != std::errc()) return {};
    out.push_back(n);
  }
  return out;
}

// The icon of `size` px in a _NET_WM_ICON value (width, height, then ARGB pixels, per icon);
// empty when it holds none of that size.
std::vector<unsigned long> iconOfSize(const std::vector<unsigned long>& v, unsigned long size) {
  for (size_t i = 0; i + 2 <= v.size();) {
    unsigned long w = v[i], h = v[i + 1], n = w * h;
    if (i + 2 + n > v.size()) break;
    if (w == size && h == size) return {v.begin() + i + 2, v.begin() + i + 2 + n};
    i += 2 + n;
  }
  return {};
}

// The PNG's pixels as ARGB; pixels that are fully transparent count as 0.
std::vector<unsigned long> pngARGB(const std::string& file) {
  std::vector<unsigned long> out;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!pb) return out;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb),
            stride = gdk_pixbuf_get_rowstride(pb);
  const int ch = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + y * stride + x * ch;
      unsigned long a = ch == 4 ? p[3] : 255;
      out.push_back(a == 0 ? 0 : (a << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
    }
  g_object_unref(pb);
  return out;
}

std::vector<unsigned long> opaqueOnly(std::vector<unsigned long> v) {
  for (auto& p : v)
    if ((p >> 24) == 0) p = 0;
  return v;
}

TEST_F(Unpacked, TheMenuEntryStartsTheWindowWithTheProgramsIcon) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb)";
  const std::string entry = root + "/usr/share/applications/quorvel.desktop";
  std::string wmClass;
  for (const auto& line : Split(ReadFile(entry).value_or(""), "\n"))
    if (StartsWith(line, "StartupWMClass=")) wmClass = line.substr(15);
  ASSERT_EQ(wmClass, "Quorvel");

  // The desktop's launcher reads Exec= and finds the program on PATH, as after installing.
  const std::string gio = process::LookPath("gio");
  ASSERT_FALSE(gio.empty());
  auto e = env();
  e["PATH"] = root + "/usr/bin:" + std::string(std::getenv("PATH"));
  Child launch(gio, {"launch", entry}, e, tmp.path());
  EXPECT_EQ(launch.Wait(std::chrono::seconds(20)), 0) << launch.Err();

  // Windows of other tests on the same display are told apart by the program's path.
  XWindow win;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& w : windowsTitled("Quorvel")) {
          auto p = cardinals(w.id, "_NET_WM_PID");
          std::error_code ec;
          if (p.size() == 1 &&
              fs::read_symlink("/proc/" + std::to_string(p[0]) + "/exe", ec).string() == exe) {
            win = w;
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(60)))
      << "program's output: " << launch.Err() << launch.Out() << "\n"
      << run({"xwininfo", "-root", "-tree"}).out;
  EXPECT_EQ(win.klass, wmClass);
  const auto icon = cardinals(win.id, "_NET_WM_ICON");
  ASSERT_FALSE(icon.empty()) << "the window has no icon";
  for (int size : {48, 128}) {
    auto shown = iconOfSize(icon, size);
    auto file = pngARGB(root + "/usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                        std::to_string(size) + "/apps/quorvel.png");
    ASSERT_EQ(file.size(), static_cast<size_t>(size * size));
    EXPECT_TRUE(opaqueOnly(shown) == file) << size << " px icon differs from the installed PNG";
  }
}

}  // namespace
}  // namespace quorvel::testing
