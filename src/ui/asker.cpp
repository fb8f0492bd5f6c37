// The question to the user: the ask callback of a live run and the one waiting question.
#include "ui/asker.h"

#include "engine/answers_json.h"

namespace quorvel::ui {

// Blocks a live run on a question until a reply arrives or its context ends. The callback from
// make puts the question in the single slot under a new id and waits on its own channel; pending
// exposes the slot and answer fills the channel. A newer question takes over the slot, so ids are
// compared before it is cleared or answered.
OrderedJson toJson(const PendingQuestion& p) {
  OrderedJson j = OrderedJson::object();
  j["id"] = p.id;
  j["profile"] = p.profile;
  const OrderedJson q = engine::ToJson(p.q);
  for (auto it = q.begin(); it != q.end(); ++it) j[it.key()] = *it;
  return j;
}

engine::AskFunc Asker::make(std::string profile, engine::Logger log, Context ctx, std::function<bool()> stale,
                            std::function<void()> focus, std::chrono::milliseconds every) {
  return [this, profile = std::move(profile), log = std::move(log), ctx = std::move(ctx),
          stale = std::move(stale), focus = std::move(focus),
          every](const engine::Question& q) -> engine::AskReply {
    // A run whose task is over asks nobody.
    if (ctx.Done() || stale()) return {};
    auto ch = std::make_shared<Channel>();
    long long id;
    {
      std::lock_guard lk(mu_);
      id = ++seq_;
      cur_ = PendingQuestion{id, profile, q};
      reply_ = ch;
    }
    if (log) log("info", "  WAITING FOR YOU: " + q.text);
    if (focus) focus();

    std::optional<engine::AskReply> got;
    std::unique_lock lk(mu_);
    while (true) {
      if (ctx.WaitOn(
              lk, cv_, [&] { return ch->reply.has_value(); }, every)) {
        got = ch->reply;
        break;
      }
      if (ctx.Done()) break;
      // focus runs unlocked so that it cannot hold up pending or answer. A reply that lands
      // meanwhile is found by the next wait's predicate.
      lk.unlock();
      if (focus) focus();
      lk.lock();
    }
    // Clear the slot only while it still holds this question.
    if (cur_ && cur_->id == id) {
      cur_.reset();
      reply_.reset();
    }
    lk.unlock();
    if (!got) return {};
    if (log) {
      if (got->ok)
        log("info", "  Your answer: " + got->answer);
      else
        log("info", "  You skipped this job.");
    }
    return *got;
  };
}

std::optional<PendingQuestion> Asker::pending() const {
  std::lock_guard lk(mu_);
  return cur_;
}

bool Asker::answer(long long id, engine::AskReply reply) {
  std::lock_guard lk(mu_);
  // The slot is emptied on success, so a second reply to the same id returns false.
  if (!cur_ || cur_->id != id || !reply_) return false;
  reply_->reply = std::move(reply);
  cur_.reset();
  reply_.reset();
  cv_.notify_all();
  return true;
}

}  // namespace quorvel::ui
