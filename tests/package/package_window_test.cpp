// The package's menu entry starts the unpacked program's window, which shows the program's icon.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "package/unpacked.h"

namespace quorvel::testing {
namespace {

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
