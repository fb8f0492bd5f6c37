/*
 * Loads the selectors, attaches to a browser tab and hands both to Portal::OpenOn. Selectors come
 * first, so failing there leaves no tab attached.
 */
#include "naukri/portal.h"

namespace quorvel::naukri {

Result<std::unique_ptr<Portal>> Open(const Context& ctx, const config::Profile& profile, engine::Logger log) {
  auto sel = LoadSelectors();
  if (!sel) return fail(sel.error());
  auto tab = browser::Attach(ctx, profile, log);
  if (!tab)
    return fail(wrap("could not start the browser (close the Naukri browser window and retry)", tab.error()));
  return Portal::OpenOn(ctx, profile, std::move(log), std::move(*sel), std::move(*tab));
}

}  // namespace quorvel::naukri
