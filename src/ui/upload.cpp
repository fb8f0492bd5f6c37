// Resume uploads: a multipart form carrying the file either as Base64 text (`resume_b64` with
// `resume_name`, as the page sends it) or as the file part `resume`, and storing an upload as a
// profile's resume with its text beside it.
#include "ui/upload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "config/profile.h"
#include "resume/resume.h"

namespace quorvel::ui {

namespace {

constexpr size_t kMaxResume = resume::kMaxResumeFile;  // the reader reads no larger file
const std::string kTooLarge(kUploadBody.message);
// A body the router could not read as a multipart form: another Content-Type, or no parts.
constexpr const char* kNotAForm = "the upload is not a form - send the resume as multipart form data";

// Standard Base64 with padding; line breaks are skipped. nullopt for anything else.
std::optional<std::string> decodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string text;
  text.reserve(in.size());
  for (char c : in)
    if (c != '\r' && c != '\n') text += c;
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k) {
      int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;  // a stray "=" lands here too
      bits = (bits << 6) | unsigned(v);
    }
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

// The first form value (a part without a file name) of that name.
std::string partValue(const std::vector<FormPart>& parts, std::string_view key) {
  for (const auto& p : parts)
    if (p.name == key && p.filename.empty()) return p.content;
  return "";
}

const FormPart* filePart(const std::vector<FormPart>& parts, std::string_view key) {
  for (const auto& p : parts)
    if (p.name == key && !p.filename.empty()) return &p;
  return nullptr;
}

// The name an upload has in the folder while it is read.
std::string uploadName(const std::string& extension) { return "resume.upload" + extension; }

}  // namespace

std::string formValue(const Request& req, const std::string& key) {
  if (req.form) {
    std::string v = partValue(*req.form, key);
    if (!v.empty()) return v;
  }
  return req.query(key);
}

Result<Upload> uploadedResume(const Request& req) {
  const std::vector<FormPart>* parts = req.form;
  if (!parts) return quorvel::fail(kNotAForm);
  Upload up;
  if (std::string b64 = partValue(*parts, "resume_b64"); !b64.empty()) {
    auto bytes = decodeBase64(b64);
    if (!bytes) return quorvel::fail("the resume did not arrive correctly - try again");
    up.bytes = std::move(*bytes);
    up.name = partValue(*parts, "resume_name");
  } else {
    const FormPart* f = filePart(*parts, "resume");
    if (!f) return quorvel::fail("choose your resume file");
    up.bytes = f->content.substr(0, kMaxResume + 1);
    up.name = f->filename;
  }
  if (up.bytes.size() > kMaxResume) return quorvel::fail(kTooLarge);
  if (up.bytes.empty())
    return quorvel::fail("the resume file arrived empty - if it is open in Word, close it and try again");
  return up;
}

bool hasUpload(const Request& req) {
  return req.form && (!partValue(*req.form, "resume_b64").empty() || filePart(*req.form, "resume"));
}

std::optional<std::string> resumeExtension(std::string_view fileName) {
  auto f = resume::FormatOf(fileName);
  if (!f || !f->uploaded) return std::nullopt;
  return std::string(f->extension);
}

std::string extensionRefusal() { return "resume must be " + resume::FormatNames(resume::Formats::kUploaded); }

Result<StoredResume> storeResume(const Upload& up, const std::string& folder, bool savedBefore,
                                 const std::function<void()>& written) {
  auto ext = resumeExtension(up.name);
  if (!ext) return quorvel::fail(extensionRefusal());
  if (Error e = config::MakeFolder(folder)) return quorvel::fail(e);
  const std::string tmp = JoinPath(folder, uploadName(*ext));
  bool moved = false;
  int held = -1;
  struct Cleanup {
    const std::string& path;
    const bool& moved;
    const int& held;
    ~Cleanup() {
      if (!moved) ::unlink(path.c_str());
      if (held >= 0) ::close(held);
    }
  } cleanup{tmp, moved, held};
  // Held while it is read, so a start's clean-up leaves it alone.
  auto fd = WriteFileHeld(tmp, up.bytes, 0644);
  if (!fd) return quorvel::fail(fd.error());
  held = *fd;
  if (written) written();
  // The reader refuses a file without text too.
  auto read = resume::ReadResume(tmp);
  if (!read)
    return quorvel::fail("Could not read the resume: " + read.error().message() +
                         (savedBefore ? ". Your saved resume was not changed." : ""));
  StoredResume out{"resume" + *ext, std::move(read->text), {}};
  out.parsed = resume::Parse(out.text);
  const std::string dest = JoinPath(folder, out.file);
  // The old text goes first: a text that cannot be written must not leave the old one beside
  // the new resume (without it the text is read from the resume again).
  resume::RemoveCachedText(dest);
  if (::rename(tmp.c_str(), dest.c_str()) != 0) return quorvel::fail(ErrnoError("rename " + tmp, errno));
  moved = true;
  // The move keeps the file read, so the text names it.
  (void)resume::WriteCachedText(dest, out.text, read->from, out.parsed.skills);
  return out;
}

void removeStaleUploads(const std::string& folder) {
  for (const auto& f : resume::kFormats)
    if (f.uploaded) RemoveStaleWrites(JoinPath(folder, uploadName(std::string(f.extension))));
  RemoveUnheld(folder, Entries::Files, [](std::string_view name) {
    auto ext = resumeExtension(name);
    return ext && name == uploadName(*ext);
  });
}

Result<StoredResume> saveUpload(const Request& req, const std::string& folder, bool savedBefore) {
  auto up = uploadedResume(req);
  if (!up) return quorvel::fail(up.error());
  return storeResume(*up, folder, savedBefore);
}

}  // namespace quorvel::ui
