/*
 * Makes a self-signed P-256 certificate for a list of host names, and the Chromium switch that
 * accepts it by its public key. MakeTestCert builds and signs it in memory, writes certificate and
 * key as PEM files, and last hashes the public key into spki, which SPKISwitch appends to the
 * switch. Its checked steps return a default TestCert on failure, so a caller can test spki for
 * emptiness.
 */
#include "fakes/tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace quorvel::fakes {
namespace {

struct Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
  void operator()(FILE* f) const { std::fclose(f); }
};

// A null file pointer fails here before the writer runs; the unique_ptr closes the file on either
// outcome.
bool writePEM(const std::string& path, const std::function<int(FILE*)>& w) {
  std::unique_ptr<FILE, Free> f(std::fopen(path.c_str(), "w"));
  return f && w(f.get()) == 1;
}

}  // namespace

TestCert MakeTestCert(const std::string& dir, const std::vector<std::string>& hosts) {
  std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, Free> x(X509_new());
  if (!key || !x || hosts.empty()) return {};
  // The version field counts from zero: 2 means X.509 v3, which extensions such as the alternative
  // names need.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 4242);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 30L * 24 * 3600);
  X509_set_pubkey(x.get(), key.get());
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(hosts[0].c_str()), -1, -1, 0);
  X509_set_issuer_name(x.get(), name);
  std::string san;
  // Two hosts a.test and b.test give "DNS:a.test,DNS:b.test".
  for (const auto& h : hosts) san += (san.empty() ? "DNS:" : ",DNS:") + h;
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, x.get(), x.get(), nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(
      X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, san.c_str()));
  if (!ext || X509_add_ext(x.get(), ext.get(), -1) != 1) return {};
  if (X509_sign(x.get(), key.get(), EVP_sha256()) <= 0) return {};

  TestCert out;
  out.certFile = dir + "/cert.pem";
  out.keyFile = dir + "/key.pem";
  if (!writePEM(out.certFile, [&](FILE* f) { return PEM_write_X509(f, x.get()); }) ||
      !writePEM(out.keyFile, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      }))
    return {};
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key.get(), &der);
  if (len <= 0) return {};
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(len), digest);
  OPENSSL_free(der);
  // The 32 digest bytes become 44 Base64 characters plus a closing NUL, so 64 bytes are enough.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  out.spki.assign(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
  return out;
}

std::string SPKISwitch(const TestCert& cert) { return "--ignore-certificate-errors-spki-list=" + cert.spki; }

}  // namespace quorvel::fakes
