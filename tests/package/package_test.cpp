// The Debian package as a user gets it, run from where it was unpacked: its files, lintian and the
// entry and AppStream validators, the browser fallback and a PDF read through the unpacked helper.
#include "package/unpacked.h"

namespace quorvel::testing {
namespace {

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
       {"usr/bin/quorvel", "usr/lib/quorvel/quorvel-pdftext", "usr/lib/quorvel/quorvel-docxtext",
        "usr/lib/quorvel/libquorvel-window.so", "usr/share/applications/quorvel.desktop",
        "usr/share/icons/hicolor/scalable/apps/quorvel.svg", "usr/share/icons/hicolor/48x48/apps/quorvel.png",
        "usr/share/icons/hicolor/128x128/apps/quorvel.png",
        "usr/share/metainfo/example.quorvel.Quorvel.metainfo.xml", "usr/share/man/man1/quorvel.1.gz",
        "usr/share/doc/quorvel/copyright", "usr/share/doc/quorvel/changelog.gz"})
    EXPECT_TRUE(FileExists(root + "/" + file)) << file;

  Child v(exe, {"version"}, env(), tmp.path());
  EXPECT_EQ(v.Wait(std::chrono::seconds(20)), 0) << v.Err();
  EXPECT_EQ(v.Out(), "Quorvel " + version + "\n");

  // A headless run of a profile that does not exist: the bad-options exit, with the reason.
  Child bad(exe, {"run", "-profile", "nobody"}, env(), tmp.path());
  EXPECT_EQ(bad.Wait(std::chrono::seconds(20)), 2);
  EXPECT_TRUE(Contains(bad.Out() + bad.Err(), "profile \"nobody\" not found")) << bad.Out() << bad.Err();
}

TEST_F(Unpacked, LintianAndTheValidatorsFindNoFault) {
  Ran lint = run({"lintian", "--fail-on", "error,warning", deb});
  EXPECT_EQ(lint.code, 0) << lint.out;
  for (const char* level : {"E: ", "W: "})
    EXPECT_FALSE(Contains(lint.out, std::string("\n") + level) || StartsWith(lint.out, level)) << lint.out;

  // No maintainer scripts: removing the package leaves nothing of it behind for dpkg.
  const std::string control = tmp.sub("control");
  Ran ctl = run({"dpkg-deb", "-e", deb, control});
  ASSERT_EQ(ctl.code, 0) << ctl.out;
  for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
    EXPECT_FALSE(FileExists(control + "/" + script)) << script;

  // The manual page as man reads it, without a formatting warning.
  Ran manual = run({"man", "--warnings", "-l", root + "/usr/share/man/man1/quorvel.1.gz"});
  EXPECT_EQ(manual.code, 0) << manual.out;
  EXPECT_FALSE(Contains(manual.out, "warning")) << manual.out;
  for (const char* part :
       {"quorvel run -profile ID", "EXIT STATUS", "QUORV_HOME", "Quorvel " QUORVEL_VERSION})
    EXPECT_TRUE(Contains(manual.out, part)) << part << " in\n" << manual.out;

  // The component and the menu entry it names, as software centres read the tree.
  for (const std::vector<std::string>& check :
       {std::vector<std::string>{"appstreamcli", "validate", "--no-net",
                                 root + "/usr/share/metainfo/example.quorvel.Quorvel.metainfo.xml"},
        std::vector<std::string>{"appstreamcli", "validate-tree", "--no-net", root}}) {
    Ran as = run(check);
    EXPECT_EQ(as.code, 0) << check[1] << ":\n" << as.out;
  }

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

}  // namespace
}  // namespace quorvel::testing
