// The chat client and the key store against the fake chat service.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ai/detail.h"
#include "ai_fixture.h"
#include "base/text.h"

namespace quorvel::ai {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

detail::ChatRequest smallRequest(int maxTokens = 600) {
  return detail::ChatRequest{"gpt-4.1-mini", {{"system", "sys"}, {"user", "ping"}}, maxTokens, std::nullopt};
}

TEST_F(AITest, KeyShapeErrorsSendNothingAndWriteNothing) {
  const std::string msg = "that doesn't look like an OpenAI API key (it starts with sk-)";
  const std::vector<std::string> bad = {
      "sk-" + std::string(16, 'a'),            // 19 bytes
      "  sk-" + std::string(16, 'a') + " \n",  // 19 bytes once trimmed
      std::string(40, 'a'),                    // no prefix
      "sk-abc def0123456789abcdef",            // inner blank
      "sk-abc\ndef0123456789abcdef",           // line break
      "sk-abc\x01"
      "def0123456789abcdef",  // control character
      "sk-abc\xc2\xa0"
      "def0123456789abcdef",  // no-break space inside
  };
  for (const auto& key : bad) {
    auto r = SaveKey(client(), Context::Background(), key);
    ASSERT_FALSE(r.has_value()) << Quoted(key);
    EXPECT_EQ(r.error().message(), msg) << Quoted(key);
  }
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_FALSE(FileExists(file("openai.key")));
  EXPECT_FALSE(FileExists(file("openai.json")));
}

TEST_F(AITest, SaveKeyPicksModelsFromTheListsAndStoresThemPrivately) {
  struct Case {
    std::vector<std::string> models;
    std::string answer, writer;
  };
  const std::vector<Case> cases = {
      {{"gpt-4o-mini", "gpt-4.1", "whisper-1"}, "gpt-4o-mini", "gpt-4.1"},
      {{"gpt-4o", "gpt-5-mini"}, "gpt-5-mini", "gpt-4o"},
      // None preferred: the greatest plain "gpt-...mini" id in byte order.
      {{"gpt-3.5-turbo", "gpt-4.5-mini", "gpt-4.2-mini", "gpt-4o-mini-tts", "gpt-4o-mini-audio",
        "gpt-9-mini-realtime", "gpt-9-mini-transcribe", "gpt-9-Mini", "o9-mini"},
       "gpt-4.5-mini",
       "gpt-4.5-mini"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string key = "sk-case-" + std::to_string(n++) + "-0123456789abcdef";
    fake_.AddKey(key, c.models);
    auto r = SaveKey(client(), Context::Background(), "  " + key + "\n");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.answer);
    EXPECT_EQ(*ReadFile(file("openai.json")),
              fmt::format(R"({{"model":"{}","writer_model":"{}"}})", c.answer, c.writer));
    auto stored = detail::loadKey();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, key);  // trimmed
    EXPECT_THAT(*ReadFile(file("openai.key")), Not(HasSubstr(key)));
  }
  EXPECT_EQ(modeOf(file("openai.key")), 0600u);
  EXPECT_EQ(modeOf(file("openai.json")), 0600u);
  EXPECT_EQ(modeOf(home_), 0700u);
  // Two model-list requests per key, each with the Bearer key.
  auto seen = fake_.Requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/models");
  EXPECT_EQ(seen[0].authorization, "Bearer sk-case-0-0123456789abcdef");
}

TEST_F(AITest, WriterModelFallsBackToTheAnswerModel) {
  fake_.FailModelsFrom(kKey, 2, 500, "server trouble");
  auto r = SaveKey(client(), Context::Background(), kKey);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, "gpt-4.1-mini");
  EXPECT_EQ(detail::loadSettings().writerModel, "gpt-4.1-mini");
}

TEST_F(AITest, RefusedKeysLeaveTheStoredKeyAlone) {
  storeKey();
  std::string keyBefore = *ReadFile(file("openai.key"));
  std::string settingsBefore = *ReadFile(file("openai.json"));

  const std::string stranger = "sk-stranger-0123456789abcdef";
  auto r = SaveKey(client(), Context::Background(), stranger);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "OpenAI says this key is not valid");

  fake_.AddKey("sk-nochat-0123456789abcdef", {"davinci-002", "gpt-4o-mini-tts"});
  r = SaveKey(client(), Context::Background(), "sk-nochat-0123456789abcdef");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "this key has no access to a suitable OpenAI chat model");

  fake_.AddKey("sk-busy-0123456789abcdefgh", {"gpt-4o"});
  fake_.FailModelsFrom("sk-busy-0123456789abcdefgh", 1, 503, "overloaded");
  r = SaveKey(client(), Context::Background(), "sk-busy-0123456789abcdefgh");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "OpenAI answered 503 Service Unavailable");

  // Nothing listens on a port we just closed.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  Client nowhere(ClientOptions{"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/v1"});
  r = SaveKey(nowhere, Context::Background(), kKey);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("could not reach OpenAI: "));

  EXPECT_EQ(*ReadFile(file("openai.key")), keyBefore);
  EXPECT_EQ(*ReadFile(file("openai.json")), settingsBefore);
  for (const auto& line : lines()) EXPECT_THAT(line, Not(HasSubstr("sk-")));
}

TEST_F(AITest, StatusAndDeleteKey) {
  EXPECT_FALSE(Status().set);
  // Settings without a key file are not read.
  ASSERT_FALSE(MakeDirs(home_, 0700));
  ASSERT_FALSE(WriteFileAtomic(file("openai.json"), R"({"model":"gpt-4o","writer_model":"gpt-4o"})", 0600));
  EXPECT_EQ(Status().model, "");
  EXPECT_FALSE(DeleteKey());
  EXPECT_FALSE(FileExists(file("openai.json")));

  storeKey();
  KeyStatus st = Status();
  EXPECT_TRUE(st.set);
  EXPECT_EQ(st.model, "gpt-4.1-mini");
  // A key file that cannot be opened still counts as set; the services see no key.
  ASSERT_FALSE(WriteFileAtomic(file("openai.key"), "garbage", 0600));
  EXPECT_TRUE(Status().set);
  EXPECT_EQ(detail::usableKey(), "");
  ASSERT_FALSE(WriteFileAtomic(file("openai.key"), "", 0600));
  EXPECT_EQ(detail::loadKey().error().message(), "empty key file");

  EXPECT_FALSE(DeleteKey());
  EXPECT_FALSE(Status().set);
  EXPECT_EQ(Status().model, "");
  EXPECT_FALSE(DeleteKey());
}

TEST_F(AITest, ChatSpeaksTheWireFormat) {
  fake_.Script(fakes::Reply("ping", R"({"ok":true})"));
  auto r = detail::chat(client(), Context::Background(), kKey, smallRequest());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->content, R"({"ok":true})");
  EXPECT_EQ(r->promptTokens, 1000);
  EXPECT_EQ(r->completionTokens, 500);
  auto seen = fake_.Requests().back();
  EXPECT_EQ(seen.path, "/v1/chat/completions");
  EXPECT_EQ(seen.authorization, std::string("Bearer ") + kKey);
  EXPECT_EQ(seen.contentType, "application/json");
  EXPECT_EQ(seen.members,
            (std::vector<std::string>{"model", "messages", "response_format", "max_completion_tokens"}));
  EXPECT_EQ(seen.responseFormat, "json_object");
  EXPECT_EQ(seen.maxCompletionTokens, 600);
  ASSERT_EQ(seen.messages.size(), 2u);
  EXPECT_EQ(seen.messages[0].first, "system");

  // Token counts that are absent count as 0.
  fake_.ClearScripts();
  auto s = fakes::Reply("", "{}");
  s.noUsage = true;
  fake_.Script(s);
  r = detail::chat(client(), Context::Background(), kKey, smallRequest());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->promptTokens + r->completionTokens, 0);
}

TEST_F(AITest, CostInRupees) {
  EXPECT_NEAR(detail::Cost("gpt-4.1-mini", 1000, 500), 0.1056, 1e-12);
  EXPECT_EQ(fmt::format("{:.2f}", detail::Cost("gpt-4.1-mini", 1000, 500)), "0.11");
  EXPECT_NEAR(detail::Cost("gpt-4o-mini", 1000, 500), 0.0396, 1e-12);
  EXPECT_NEAR(detail::Cost("some-new-model", 1000, 500), 0.528, 1e-12);  // priced as gpt-4.1
  EXPECT_NEAR(detail::Cost("gpt-4o", 1'000'000, 0), 220, 1e-9);
}

TEST_F(AITest, BadRepliesAreUnexpectedAndFailuresCarryNoTokens) {
  struct Case {
    std::string name;
    fakes::ChatScript script;
    std::string error;
  };
  auto empty = fakes::Reply("empty", "{}");
  empty.emptyChoices = true;
  auto huge = fakes::Reply("huge", "{}");
  huge.huge = true;
  auto drop = fakes::Reply("drop", R"({"answer":"x"})");
  drop.drop = true;
  fakes::ChatScript limited;
  limited.match = "limited";
  limited.status = 429;
  limited.message = "Rate limit reached";
  fakes::ChatScript moved;
  moved.match = "moved";
  moved.status = 307;
  const std::vector<Case> cases = {
      {"empty", empty, "unexpected reply from OpenAI"},  {"huge", huge, "unexpected reply from OpenAI"},
      {"drop", drop, "unexpected reply from OpenAI"},    {"limited", limited, "OpenAI 429 Too Many Requests"},
      {"moved", moved, "OpenAI 307 Temporary Redirect"},
  };
  for (const auto& c : cases) fake_.Script(c.script);
  for (const auto& c : cases) {
    int before = chats();
    auto req = smallRequest();
    req.messages[1].content = c.name;
    auto r = detail::chat(client(), Context::Background(), kKey, req);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(chats(), before + 1) << c.name << ": one request, no redirect followed";
  }
  // Nesting beyond the limit is refused before parsing.
  EXPECT_FALSE(detail::parseReply(std::string(100, '[') + std::string(100, ']')).has_value());
  EXPECT_TRUE(detail::parseReply(
                  R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})")
                  .has_value());
}

TEST_F(AITest, ServiceMessageLosesTheKeyAndStaysOnOneLine) {
  fakes::ChatScript s;
  s.status = 500;
  // 150 bytes of text, then two-byte characters across the 160-byte cut.
  s.message = std::string("bad key ") + kKey + "\nretry later " + std::string(120, 'x');
  for (int i = 0; i < 20; ++i) s.message += "\xc3\xa9";
  fake_.Script(s);
  auto r =
      detail::chat(client(), Context::Background(), kKey, smallRequest(), detail::ChatErrors::WithMessage);
  ASSERT_FALSE(r.has_value());
  const std::string& text = r.error().message();
  EXPECT_THAT(text, HasSubstr("OpenAI 500 Internal Server Error bad key retry later xxx"));
  EXPECT_THAT(text, Not(HasSubstr(kKey)));
  EXPECT_THAT(text, Not(HasSubstr("\n")));
  EXPECT_TRUE(ValidUTF8(text));
  std::string msg = text.substr(std::string("OpenAI 500 Internal Server Error ").size());
  EXPECT_LE(msg.size(), 160u);
  EXPECT_GE(msg.size(), 159u);
}

TEST_F(AITest, CancelEndsAWaitingRequestAtOnce) {
  auto slow = fakes::Reply("", "{}");
  slow.delay = 30s;
  fake_.Script(slow);
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    while (fake_.InFlight() == 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = detail::chat(client(), ctx, kKey, smallRequest());
  auto took = std::chrono::steady_clock::now() - t0;
  canceller.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "could not reach OpenAI");
  // Well before the request's own 40 s (about 50 ms after the cancel here).
  EXPECT_LT(took, 10s);
  std::cout << "[ measure ] cancelled request ended after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

TEST_F(AITest, TheWholeDeadlineBoundsATricklingReply) {
  auto trickle = fakes::Reply("", R"({"answer":"a long answer that arrives one byte a second"})");
  trickle.trickle = true;
  fake_.Script(trickle);
  ClientOptions o;
  o.chatTimeout = 1500ms;
  auto t0 = std::chrono::steady_clock::now();
  auto r = detail::chat(client(o), Context::Background(), kKey, smallRequest());
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "unexpected reply from OpenAI");  // status came; the body was cut short
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 5s);
}

TEST_F(AITest, LongRequestsGetTheLongDeadline) {
  auto slow = fakes::Reply("", "{}");
  slow.delay = 700ms;
  fake_.Script(slow);
  ClientOptions o;
  o.chatTimeout = 300ms;
  o.longChatTimeout = 5s;
  auto r = detail::chat(client(o), Context::Background(), kKey, smallRequest(8000));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "could not reach OpenAI");
  r = detail::chat(client(o), Context::Background(), kKey, smallRequest(8001));
  EXPECT_TRUE(r.has_value()) << r.error().message();
}

TEST_F(AITest, PickFromRules) {
  EXPECT_EQ(detail::pickFrom({"gpt-4o", "gpt-4.1"}, detail::answerModels()), "gpt-4.1");
  EXPECT_EQ(detail::pickFrom({"gpt-4o", "gpt-4.1"}, detail::writerModels()), "gpt-4.1");
  EXPECT_EQ(detail::pickFrom({"gpt-a-mini", "gpt-b-mini-tts", "gpt-Z-mini"}, {}), "gpt-a-mini");
  EXPECT_EQ(detail::pickFrom({"gpt-4o-Mini", "chatgpt-mini"}, {}), std::nullopt);
}

}  // namespace
}  // namespace quorvel::ai
