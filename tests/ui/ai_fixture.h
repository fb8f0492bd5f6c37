// The control server of fixture.h with a private sealing key and a fake chat service that
// knows kKey; the server's AI client points at it.
#pragma once

#include <functional>

#include "ai/ai.h"
#include "base/files.h"
#include "config/profile.h"
#include "fakes/chat.h"
#include "platform/seal/seal.h"
#include "ui/fixture.h"

namespace quorvel::testing {

inline constexpr const char* kKey = "sk-test-0123456789abcdefghij";

class AIServerTest : public ServerTest {
 protected:
  void prepare() override {
    seal::SetKeyFileForTest(JoinPath(s.home, "userdata/seal.key"));
    ASSERT_GT(chat.Start(), 0);
    chat.AddKey(kKey, {"gpt-4.1-mini", "gpt-4.1"});
    srv->SetAIClient(client());
  }
  void TearDown() override {
    ServerTest::TearDown();
    chat.Stop();
    seal::SetKeyFileForTest("");
  }
  ai::Client client() const {
    ai::ClientOptions o;
    o.baseURL = chat.BaseURL();
    return ai::Client(o);
  }
  // Gives the test profile a short resume, with `edit` applied before it is saved.
  void giveResume(const std::function<void(config::Profile&)>& edit = {}) {
    auto p = config::Load("cand");
    ASSERT_TRUE(p.has_value());
    ASSERT_FALSE(
        WriteFileAtomic(JoinPath(p->dir, "cv.txt"), "Asha Rao\nGo Developer\nGo, Kubernetes\n", 0600));
    p->user.resume = "cv.txt";
    if (edit) edit(*p);
    ASSERT_FALSE(p->Save());
  }
  void storeKey() {
    auto saved = ai::SaveKey(client(), Context::Background(), kKey);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
  }
  fakes::FakeChat chat;
};

}  // namespace quorvel::testing
