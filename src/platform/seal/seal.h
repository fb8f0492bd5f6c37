// Sealing of small secrets for the current OS user (our stand-in for the Data Protection API).
// A 32-byte key lives in a file of the user's own, outside the data folder:
// $XDG_DATA_HOME/quorvel/seal.key, else ~/.local/share/quorvel/seal.key (folder 0700, file 0600),
// made on first Seal. A blob is nonce || XChaCha20-Poly1305 ciphertext+tag, with the caller's
// entropy as associated data, so a blob opens only under the same key and the same entropy.
// Thread-safe; several processes may make the key at once and end up sharing one.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel::seal {

// Seals plain under the user's key (made when missing). The entropy is associated data, never a key.
Result<std::string> Seal(std::string_view plain, std::string_view entropy);
// Opens a blob made by Seal; fails on a wrong key, wrong entropy or any change to the blob.
// Never makes a key.
Result<std::string> Unseal(std::string_view blob, std::string_view entropy);

// The key file in use.
std::string KeyFilePath();

// Test seam: use this key file instead of the user's; the empty text restores the default.
// The program itself never calls it.
void SetKeyFileForTest(std::string path);

}  // namespace quorvel::seal
