/*
 * Turns the argument words of a headless run into a RunArgs, or into an error whose text is the
 * complaint. The list is walked once from left to right; each option is split into name and value,
 * and the first failure ends the parse, so the caller never sees half-read options. An option
 * given twice keeps its last value.
 */
#include "app/cli.h"

#include <limits>
#include <optional>

#include "base/text.h"

namespace quorvel::app {
namespace {

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

}  // namespace

std::string RunUsage() {
  return "Usage of run:\n"
         "  -limit int\n"
         "    \tmax applications this run\n"
         "  -profile string\n"
         "    \tprofile name\n"
         "  -test\n"
         "    \ttest run: score and report, never apply\n";
}

Result<RunArgs> ParseRunArgs(const std::vector<std::string>& args) {
  RunArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // the first argument that is no option ends them
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--"
    std::string body = a.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + a);
    std::string name = body, value;
    bool hasValue = false;
    // Only the first "=" splits, so "--profile=a=b" gives the name "profile" and the value "a=b".
    // "-profile=" counts as having a value, the empty one, and takes no further argument.
    if (size_t eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") return fail("help requested");
    if (name == "test") {
      // A bare switch never takes the next argument: in "-test false" the word "false" is no
      // option, so it ends the parse with test on.
      if (!hasValue) {
        out.test = true;
        continue;
      }
      auto b = parseBool(value);
      if (!b) return fail("invalid boolean value " + Quoted(value) + " for -test: parse error");
      out.test = *b;
      continue;
    }
    if (name != "profile" && name != "limit") return fail("flag provided but not defined: -" + name);
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      // The next argument is taken as it stands, even with a leading dash: "-limit -5" gives the
      // value "-5".
      value = args[++i];
    }
    if (name == "profile") {
      out.profile = value;
    } else {
      auto n = ParseWholeInt(value);
      // The range is checked before the cast below, which would narrow a larger number without a
      // complaint.
      if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return fail("invalid value " + Quoted(value) + " for flag -limit: parse error");
      out.limit = static_cast<int>(*n);
    }
  }
  return out;
}

}  // namespace quorvel::app
