// The control server for the profile endpoints' tests: the fake systemctl first on PATH (the
// schedule), a unit folder and temporary folder of the test's own, and multipart uploads.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/files.h"
#include "support/temp_folder.h"
#include "ui/fixture.h"

namespace quorvel::testing {

inline std::string base64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  if (size_t left = in.size() - i) {
    unsigned v = (unsigned char)in[i] << 16 | (left == 2 ? (unsigned char)in[i + 1] << 8 : 0);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += left == 2 ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

inline std::string errorOf(const Reply& r) { return r.json.is_object() ? r.json.value("error", "") : ""; }

// A resume that the reader reads: name, headline, e-mail and a skills section.
inline std::string resumeText(const std::string& name = "Asha Rao") {
  return name +
         "\nBackend Engineer\nasha.rao@example.com | +91 98450 12345\n6 years of experience\n\nSkills\nGo, "
         "Kafka, PostgreSQL\n";
}

class ProfileServerTest : public ServerTest {
 protected:
  void prepare() override {
    const char* src = std::getenv("QUORV_SOURCE_DIR");
    ASSERT_TRUE(src && *src) << "QUORV_SOURCE_DIR is not set (run the test through ctest)";
    source = src;
    const std::string path = source + "/tests/fakes:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    fakeDir = tmp.sub("systemctl");
    ASSERT_FALSE(MakeDirs(fakeDir));
    ASSERT_FALSE(MakeDirs(tmp.sub("config")));
    ASSERT_FALSE(MakeDirs(tmp.sub("tmp")));
    env.emplace_back("PATH", path.c_str());
    env.emplace_back("FAKE_SYSTEMCTL_DIR", fakeDir.c_str());
    env.emplace_back("XDG_CONFIG_HOME", tmp.sub("config").c_str());
    env.emplace_back("TMPDIR", tmp.sub("tmp").c_str());
  }

  // A multipart POST; each item is {name, content, filename, content type}.
  Reply upload(const std::string& path, const httplib::MultipartFormDataItems& items) {
    httplib::Client c("127.0.0.1", srv->Port());
    c.set_read_timeout(20, 0);
    c.set_write_timeout(20, 0);
    httplib::Headers h = {{"X-Token", srv->Token()}};
    auto r = c.Post(path.c_str(), h, items);
    Reply out;
    if (!r) {
      ADD_FAILURE() << "POST " << path << ": " << httplib::to_string(r.error());
      return out;
    }
    out.status = r->status;
    out.body = r->body;
    out.json = Json::parse(r->body, nullptr, false);
    return out;
  }
  // The page's form: the resume as Base64 text with its name, and more values.
  Reply uploadB64(const std::string& path, const std::string& fileName, std::string_view bytes,
                  httplib::MultipartFormDataItems more = {}) {
    more.push_back({"resume_name", fileName, "", ""});
    more.push_back({"resume_b64", base64(bytes), "", ""});
    return upload(path, more);
  }

  // The page's copy of a profile as it would send it back.
  Json pageCopy(const std::string& id = "cand") { return get("/api/profile/" + id).json["profile"]; }

  std::string file(const std::string& dir, const std::string& name) {
    return ReadFile(JoinPath(dir, name)).value_or("<missing>");
  }

  TempFolder tmp{"qv-profile"};
  std::deque<EnvVar> env;
  std::string source, fakeDir;
};

}  // namespace quorvel::testing
