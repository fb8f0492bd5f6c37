// A certificate for the fake sites served over TLS, made by the test. Browsers trust it only
// through the switch the test adds (SPKISwitch), never through any store of the machine.
#pragma once

#include <string>
#include <vector>

namespace quorvel::fakes {

struct TestCert {
  std::string certFile;  // PEM, self-signed, naming every host as a DNS alternative name
  std::string keyFile;   // PEM
  std::string spki;      // Base64 of the SHA-256 of the public key's SubjectPublicKeyInfo
};

// Writes cert.pem and key.pem into dir (which must exist). Empty fields on failure.
TestCert MakeTestCert(const std::string& dir, const std::vector<std::string>& hosts);

// "--ignore-certificate-errors-spki-list=" + cert.spki
std::string SPKISwitch(const TestCert& cert);

}  // namespace quorvel::fakes
