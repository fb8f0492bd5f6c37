// Resume uploads and the body-size rules of the control server's routes. Never included
// outside src/ui.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ui/routing.h"

namespace quorvel::ui {

// Bodies the server reads: upload routes take a 5 MB resume in Base64 with its fields, the
// others far less.
inline constexpr size_t kMaxUploadBody = 10u << 20;
inline constexpr size_t kMaxBody = 2u << 20;

// A request of a route other than the uploads whose declared length is over kMaxBody: refused
// before its body is read. An upload route's longer body is read and refused with 400
// "upload too large (max 5 MB)" (refuseLargeBody).
struct BodyRefusal {
  int status;
  std::string message;
};
std::optional<BodyRefusal> bodyRefusal(const HttpRequest& req);
// The answer to a body over kMaxUploadBody: 400 "upload too large (max 5 MB)" on an upload
// route, else 413 "request too large".
void refuseLargeBody(const HttpRequest& req, Response& res);

// A form value of a multipart body, else of the query or a URL-encoded body.
std::string formValue(const Request& req, const std::string& key);

struct Upload {
  std::string name;   // the file name the user chose
  std::string bytes;  // 1 byte to 5 MB
};
// The uploaded resume; the error's text is the reply's message.
Result<Upload> uploadedResume(const Request& req);
bool hasUpload(const Request& req);
// ".docx", ".pdf" or ".txt" of a file name, in lower case; nullopt for any other.
std::optional<std::string> resumeExtension(std::string_view fileName);

struct StoredResume {
  std::string file;  // "resume" + extension, in the folder
  std::string text;
};
// Stores the upload as the folder's resume with its text beside it; nothing of an older resume
// of the same name changes unless its text was read. The temporary file never stays. A file the
// reader refuses gives "Could not read the resume: " and its reason, and, when the profile has
// a resume already (savedBefore), that it was not changed.
Result<StoredResume> storeResume(const Upload& up, const std::string& folder, bool savedBefore);
Result<StoredResume> saveUpload(const Request& req, const std::string& folder, bool savedBefore);

}  // namespace quorvel::ui
