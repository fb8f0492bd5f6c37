// The Naukri addresses, page selectors and page texts, built in and overridable key by key
// by naukri_selectors.json in the data folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::naukri {

// The portal's base address and domain: fixed settings of the build.
inline constexpr std::string_view kBaseURL = "https://www.naukri.com";
inline constexpr std::string_view kDomain = "naukri.com";

// One field per key of the JSON form, in its order. Lists are tried in order (first visible
// match); see the page helper for the entry syntax ("css|text=X", "css|contains=X", "a >> b").
struct Selectors {
  std::string baseURL;
  std::string loginURL;
  std::string homeURL;
  std::string profileURL;
  std::string apiSearch;
  std::string apiDetail;
  std::string remoteParam;
  std::string searchCard;
  std::vector<std::string> description;
  std::vector<std::string> applyButton;
  std::vector<std::string> companySiteButton;
  std::vector<std::string> alreadyApplied;
  std::string applicantsRegex;
  std::vector<std::string> successText;
  std::vector<std::string> successTitle;
  std::vector<std::string> rejectedText;
  std::vector<std::string> quotaText;
  std::vector<std::string> chatDrawer;
  std::string chatBotMessage;
  std::string chatOptions;
  std::vector<std::string> chatTextInput;
  std::vector<std::string> chatSend;
  std::vector<std::string> chatClose;
  std::string resumeInput;
  std::vector<std::string> resumeSuccessText;
  std::vector<std::string> headlineEdit;
  std::vector<std::string> saveButton;
  std::vector<std::string> loginURLParts;
  std::vector<std::string> blockedText;
};

// The built-in JSON text (with its "_help" line), for people who edit a copy.
std::string BuiltinSelectorsJson();

// The built-in set with `overrideJson` laid over it: keys matched without regard to case, a
// present key replaces the value (a list the whole list), null empties a list and leaves a
// text alone, unknown keys are ignored. Bad JSON or a wrong type: "naukri_selectors.json: ...".
Result<Selectors> DecodeSelectors(std::string_view overrideJson);

// The built-in set overridden by naukri_selectors.json in the data folder when it is readable.
Result<Selectors> LoadSelectors();

}  // namespace quorvel::naukri
