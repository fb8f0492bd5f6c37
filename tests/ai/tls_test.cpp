// The client over HTTPS: the service's certificate is checked, and only a trusted one is accepted.
#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "ai/detail.h"
#include "ai_fixture.h"

namespace quorvel::ai {
namespace {

using ::testing::HasSubstr;

// A self-signed certificate for 127.0.0.1, written as PEM files.
bool makeCertificate(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  X509* x = X509_new();
  if (!pkey || !x) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Dated a minute back, so the certificate is already valid when the test uses it at once; it
  // lasts an hour from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, pkey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  // A client that connects to an IP address matches it against the IP entries here.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(x, san, -1);
  X509_add_ext(x, bc, -1);
  // X509_add_ext stores a copy, so both extensions still have to be freed here.
  X509_EXTENSION_free(san);
  X509_EXTENSION_free(bc);
  // Signed last, because the signature covers the names, dates, key and extensions set above.
  // X509_sign returns the signature's length, or 0 on failure.
  bool ok = X509_sign(x, pkey, EVP_sha256()) > 0;
  FILE* c = std::fopen(certFile.c_str(), "w");
  FILE* k = std::fopen(keyFile.c_str(), "w");
  // The chain stops at the first failure, so neither writer is handed a null FILE. The key is
  // written without a passphrase.
  ok = ok && c && k && PEM_write_X509(c, x) &&
       PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(x);
  EVP_PKEY_free(pkey);
  return ok;
}

TEST_F(AITest, HttpsChecksTheServiceCertificate) {
  std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
  ASSERT_TRUE(makeCertificate(cert, key));
  fakes::FakeChat tls;
  ASSERT_GT(tls.StartTLS(cert, key), 0);
  tls.AddKey(kKey, {"gpt-4.1-mini"});
  tls.Script(fakes::Reply("", R"({"ok":true})"));

  // The system's store does not know the test's certificate: nothing is sent.
  Client untrusted(ClientOptions{tls.BaseURL()});
  auto r = SaveKey(untrusted, Context::Background(), kKey);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("could not reach OpenAI: "));
  // The certificate is checked in the handshake, before any HTTP, so a request seen here would
  // mean the key went out to an unverified server.
  EXPECT_TRUE(tls.Requests().empty());

  ClientOptions o{tls.BaseURL()};
  // Only the CA file differs from the first client, so the success below comes from trusting this
  // certificate.
  o.caFile = cert;
  Client trusted(o);
  r = SaveKey(trusted, Context::Background(), kKey);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  auto reply = detail::chat(trusted, Context::Background(), kKey,
                            detail::ChatRequest{"gpt-4.1-mini", {{"user", "hi"}}, 100, std::nullopt});
  ASSERT_TRUE(reply.has_value()) << reply.error().message();
  EXPECT_EQ(reply->content, R"({"ok":true})");
}

}  // namespace
}  // namespace quorvel::ai
