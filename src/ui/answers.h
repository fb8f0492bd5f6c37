// The answer screens' endpoints: remembered answers, open questions, the AI key and the
// job-site password. Never included outside src/ui.
#pragma once

#include "ai/ai.h"
#include "base/context.h"
#include "ui/routing.h"

namespace quorvel::ui {

void listAnswers(const Request&, HttpReply&);
void editAnswer(const Request&, HttpReply&);
void listUnanswered(const Request&, HttpReply&);
void addAnswer(const Request&, HttpReply&);
void dismissQuestion(const Request&, HttpReply&);
void aiStatus(const Request&, HttpReply&);
void aiSetKey(const ai::Client& client, const Context& life, const Request&, HttpReply&);
void aiDeleteKey(const Request&, HttpReply&);
void siteLoginStatus(const Request&, HttpReply&);
void siteLoginSave(const Request&, HttpReply&);
void siteLoginDelete(const Request&, HttpReply&);

}  // namespace quorvel::ui
