#pragma once
// Minisign public keys and signatures, and the verification of a file against them (Ed25519
// through libsodium; "ED" signatures sign the BLAKE2b-512 hash of the file, legacy "Ed" ones the
// file itself; the global signature covers the signature and the trusted comment).
#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace updater::minisign {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED"; false for the legacy "Ed"
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<unsigned char, 64> global_signature{};
};

// From Base64 of the whole public-key file (its comment line and key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file);

// From Base64 of the whole signature file.
std::expected<Signature, std::string> parse_signature(std::string_view base64_file);

// Checks the content of the open file (read from its start, whatever its offset) against the
// signature: the key ids must match, then both signatures must hold.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd);

}  // namespace updater::minisign
