// The answer screens' endpoints: remembered answers, open questions, the AI key and the
// job-site password. Never included outside src/ui.
#pragma once

#include "ai/ai.h"
#include "base/context.h"
#include "ui/routing.h"

namespace quorvel::ui {

void listAnswers(const Request&, Response&);
void editAnswer(const Request&, Response&);
void listUnanswered(const Request&, Response&);
void addAnswer(const Request&, Response&);
void dismissQuestion(const Request&, Response&);
void aiStatus(const Request&, Response&);
void aiSetKey(const ai::Client& client, const Context& life, const Request&, Response&);
void aiDeleteKey(const Request&, Response&);
void siteLoginStatus(const Request&, Response&);
void siteLoginSave(const Request&, Response&);
void siteLoginDelete(const Request&, Response&);

}  // namespace quorvel::ui
