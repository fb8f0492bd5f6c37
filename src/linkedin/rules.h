// The driver's pure parts: addresses, the reading of page-script results, and the rules on
// locations, ages and job ids. Private to the linkedin package and its tests; no browser here.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/types.h"

namespace quorvel::linkedin::detail {

// One search result as the card script gives it.
struct Card {
  std::string id, title, company, location, posted, text;
};

// The job page as the detail script gives it.
struct Details {
  std::string desc, top, button, title, company;
  bool applied = false;
};

// The card script's JSON: cards with an all-digit id only, each text on one line, `text` at
// most 400 characters. A text that does not parse (or nests too deep) gives none.
std::vector<Card> ParseCards(std::string_view json);
// The detail script's JSON with its caps (desc 12,000 characters, top 800); empty details when
// it does not parse.
Details ParseDetails(std::string_view json);
// A JSON list of job ids: the all-digit ones, each once, in order.
std::vector<std::string> ParseIDs(std::string_view json);

// The search result as a Job of the run.
engine::JobPtr JobFromCard(const Card& card, std::string_view query, bool remoteOnly);
// The apply type the detail gives.
std::string ApplyTypeOf(const Details& d);
// The applicant count in the top line, or -1.
int ApplicantsIn(std::string_view top);
// True when the tab's address shows the job: "/jobs/view/" + id followed by "/", "?", "#" or
// the end.
bool OnJobPage(std::string_view address, std::string_view id);
// The sign-in or security-check test of navigate on an address: "login" for a sign-in page,
// "blocked" for a security check, "" otherwise.
std::string AddressKind(std::string_view address);
// The security-check expression's first match in a text, or nullopt.
std::optional<std::string> SecurityMatch(std::string_view text);
// The profile's action delays with the floor: an upper bound below 8 s becomes 4 to 9 s.
std::vector<double> FlooredActionDelays(const std::vector<double>& delays);

// Whether a card's location is one the candidate searches.
bool inCities(std::string_view location, const std::vector<std::string>& cities,
              const std::map<std::string, std::vector<std::string>>& aliases);
// Hours since a posting given as a date (YYYY-MM-DD, from its UTC midnight, at least 0) or as
// an age ("2 weeks ago"); nullopt when the text gives neither.
std::optional<double> postedHours(std::string_view text);

}  // namespace quorvel::linkedin::detail
