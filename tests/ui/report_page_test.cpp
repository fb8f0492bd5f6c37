// The report script in a real Chromium: the Re-apply buttons of the "Needs you" table and one
// re-apply through the server.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/helpers.h"
#include "ui/fixture.h"

using namespace std::chrono_literals;

namespace quorvel::testing {
namespace {

// Writes a report into the profile's reports folder, opens it in Chromium through the server's own
// address and reads back what the served page's script added to the table. It then clicks the one
// button and polls its label until the page reports the re-apply. The job has to be in the store
// before the click, and the browser closes after the run is idle.
class ReportPage : public ServerTest {};

TEST_F(ReportPage, ReapplyButtons) {
  // Three rows for three outcomes: a company-site reason, a nine-digit job id followed by a query,
  // and a link ending in five digits. The check below expects a button on the second alone.
  std::string html =
      "<html><body><h2>Needs you <small>(3)</small></h2>\n<div class=\"scroll\"><table><thead><tr>"
      "<th>Role</th><th>Reason</th></tr></thead><tbody>\n"
      "<tr><td><a href=\"https://www.naukri.com/job-listings-a-100000001\">A</a></td><td>company site - "
      "apply "
      "there</td></tr>\n"
      "<tr><td><a href=\"https://www.naukri.com/job-listings-b-100000002?src=x\">B</a></td><td>a question "
      "needs you</td></tr>\n"
      "<tr><td><a href=\"https://www.naukri.com/job-listings-c-12345\">C</a></td><td>a question</td></tr>\n"
      "</tbody></table></div></body></html>";
  // A page of many pieces, the script in the last.
  html.insert(html.rfind("</body>"), "<!--" + std::string(300000, 'p') + "-->");
  ASSERT_FALSE(MakeDirs(s.profile.ReportsDir()));
  ASSERT_FALSE(WriteFileAtomic(JoinPath(s.profile.ReportsDir(), "r.html"), html));

  TempDir tmp;
  cdp::LaunchOptions o;
  o.exec = ChromiumPath();
  o.userDataDir = tmp.sub("browser");
  o.switches = cdp::DefaultSwitches();
  o.switches.push_back("--disable-dev-shm-usage");
  o.startLimit = 30s;
  Context ctx = Context::Background();
  auto b = cdp::Browser::Launch(ctx, o);
  ASSERT_TRUE(b) << b.error().message();
  auto tab = (*b)->NewTab(ctx);
  ASSERT_TRUE(tab);
  ASSERT_FALSE((*tab)->Navigate(ctx, srv->Base() + "/reports/cand/r.html?t=" + srv->Token()));
  // The header is a tr as well, so three data rows give four entries.
  auto cells =
      (*tab)->Evaluate(ctx,
                       "JSON.stringify([...document.querySelectorAll('tr')].map(r => r.cells.length + ':' + "
                       "r.cells[r.cells.length-1].textContent))");
  ASSERT_TRUE(cells);
  // Evaluate hands back JSON text and the value is itself a JSON string, hence two parses. Two
  // cells become three in every row, header included.
  EXPECT_EQ(Json::parse(Json::parse(*cells).get<std::string>()),
            Json::parse(R"(["3:","3:","3:Re-apply","3:"])"));

  {
    engine::DB db = s.Store();
    db.Record(fakes::Scenario::GoodJob("100000002"), "needs_manual", "a question needs you");
  }
  // The trailing 1 gives the expression a value, since click() returns undefined.
  ASSERT_TRUE((*tab)->Evaluate(ctx, "document.querySelector('button').click(), 1"));
  std::string label;
  // At most 200 waits of 25 ms, about 5 s. The label is compared with its JSON quotes on.
  for (int i = 0; i < 200 && label != "\"Re-applying - see Go live\""; ++i) {
    std::this_thread::sleep_for(25ms);
    auto t = (*tab)->Evaluate(ctx, "document.querySelector('button').textContent");
    if (t) label = *t;
  }
  EXPECT_EQ(label, "\"Re-applying - see Go live\"");
  EXPECT_TRUE(waitIdle());
  (*b)->Close();
}

}  // namespace
}  // namespace quorvel::testing
