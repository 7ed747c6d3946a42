/*
 * Checks the minisign parser and verifier against keys and signatures made by the real minisign
 * program while the test runs. Signer writes the key pair and signature files, and hands them over
 * as Base64 of the whole file, the form the parsers take. The local verify helper chains key
 * parsing, signature parsing and file verification, so a test sees one result with the first error
 * met. Malformed input is built by hand instead, with filler bytes of chosen lengths, since
 * parsing looks at the form alone.
 */
#include "updater/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "update_fixture.hpp"
#include "util/unique_fd.hpp"

using namespace updater::minisign;
using testing_support::TempDir;
using update_fixture::Signer;

namespace {

// Errors from all three stages come back in the same way, so a caller tells them apart by their
// text. The file is opened only once both the key and the signature have parsed.
std::expected<void, std::string> verify(const std::string& pubkey, const std::string& signature,
                                        const std::filesystem::path& file) {
    auto key = parse_public_key(pubkey);
    if (!key) return std::unexpected(key.error());
    auto sig = parse_signature(signature);
    if (!sig) return std::unexpected(sig.error());
    util::UniqueFd fd(::open(file.c_str(), O_RDONLY));
    ::lseek(fd.get(), 5, SEEK_SET);  // wherever the offset is, the whole file counts
    return verify_file(*key, *sig, fd.get());
}

std::string b64(const std::string& s) { return util::base64_encode(s); }

}  // namespace

TEST(Minisign, VerifiesFilesSignedByTheMinisignProgram) {
    TempDir dir;
    Signer signer(dir / "keys");
    auto file = dir / "archive.tar.gz";
    // The content is 200003 bytes with a tail unlike the rest, so a verifier that reads in blocks
    // has to go on to the very end.
    update_fixture::write_text(file, std::string(200000, 'x') + "end");
    // The legacy flag adds -l to the signing command. Both kinds of signature must verify, and the
    // parsed prehashed flag has to be the opposite of legacy.
    for (bool legacy : {false, true}) {
        std::string sig = signer.sign(file, "version:0.2.0", legacy);
        auto parsed = parse_signature(sig);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "version:0.2.0");
        auto ok = verify(signer.pubkey(), sig, file);
        EXPECT_TRUE(ok) << (ok ? "" : ok.error()) << " legacy=" << legacy;
    }
}

TEST(Minisign, RefusesAnythingButTheSignedBytesUnderTheConfiguredKey) {
    TempDir dir;
    Signer signer(dir / "keys");
    Signer other(dir / "other");
    auto file = dir / "archive.tar.gz";
    update_fixture::write_text(file, "the signed content");
    std::string sig = signer.sign(file, "version:0.2.0");
    // sign returns Base64, so the plain text is read from the file it left in the signer's folder.
    // The trusted comment can be edited only in that form, and b64 then wraps the result again.
    std::string sig_text = update_fixture::read_text(dir / "keys" / "archive.tar.gz.minisig");

    auto flipped = dir / "flipped.tar.gz";
    // Same length as the signed text with one letter in another case, so comparing sizes would not
    // find the change.
    update_fixture::write_text(flipped, "the signed Content");
    auto longer = dir / "longer.tar.gz";
    update_fixture::write_text(longer, "the signed content!");
    std::string edited = sig_text;
    // The new version is also 13 characters long, so the rest of the signature file keeps its
    // place and its bytes.
    edited.replace(edited.find("version:0.2.0"), 13, "version:0.3.0");

    struct Case {
        const char* what;
        std::string pubkey, signature;
        std::filesystem::path file;
        const char* error;
    } cases[] = {
        {"one byte changed", signer.pubkey(), sig, flipped, "the update's signature does not match its content"},
        {"one byte more", signer.pubkey(), sig, longer, "the update's signature does not match its content"},
        {"another key", other.pubkey(), sig, file, "the update is signed with another key than the configured one"},
        {"trusted comment edited", signer.pubkey(), b64(edited), file,
         "the update signature's trusted comment has been altered"},
    };
    for (const auto& c : cases) {
        auto r = verify(c.pubkey, c.signature, c.file);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(Minisign, ParsesOnlyWellFormedFiles) {
    TempDir dir;
    Signer signer(dir / "keys");
    std::string pub = update_fixture::read_text(dir / "keys" / "key.pub");
    // 152 Base64 characters stand for 112 to 114 bytes, which is the whole key file with its
    // comment line and not the key line alone.
    EXPECT_EQ(signer.pubkey().size(), 152u);
    EXPECT_TRUE(parse_public_key(signer.pubkey()));
    // Everything after the first line break, thus the genuine key line. The "no comment" case puts
    // it under a wrong first line, so the key itself cannot be the reason for the refusal.
    std::string key_line = pub.substr(pub.find('\n') + 1);
    struct Case {
        const char* what;
        std::string text;
        // Null means that the refusal is checked but not its wording.
        const char* error;
    } keys[] = {
        {"not base64", "not base64!", nullptr},
        {"one line", b64("untrusted comment: x\n"), "the update public key is not a minisign file"},
        {"no comment", b64("hello\n" + key_line), "the update public key is not a minisign file"},
        {"short key", b64("untrusted comment: x\nRWQ=\n"), "malformed update public key"},
        {"wrong algorithm", b64("untrusted comment: x\n" + b64("Xy" + std::string(40, 'k')) + "\n"),
         "unsupported update public key algorithm"},
    };
    for (const auto& c : keys) {
        auto r = parse_public_key(c.text);
        ASSERT_FALSE(r) << c.what;
        if (c.error) {
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
    // Two algorithm letters and 72 filler bytes give the 74 bytes of a signature line, and the
    // next line gives the 64 bytes of a global signature. Neither would verify, but both have the
    // right length, so each case below fails for the reason it names.
    std::string sig74 = b64("ED" + std::string(72, 's'));
    std::string g64 = b64(std::string(64, 'g'));
    Case sigs[] = {
        {"three lines", b64("untrusted comment: x\n" + sig74 + "\ntrusted comment: y\n"),
         "the update signature is not a minisign file"},
        {"no trusted comment", b64("untrusted comment: x\n" + sig74 + "\ncomment: y\n" + g64 + "\n"),
         "the update signature has no trusted comment"},
        {"wrong algorithm",
         b64("untrusted comment: x\n" + b64("XX" + std::string(72, 's')) + "\ntrusted comment: y\n" + g64),
         "unsupported update signature algorithm"},
        {"short global signature", b64("untrusted comment: x\n" + sig74 + "\ntrusted comment: y\nZ2c=\n"),
         "malformed update signature"},
    };
    for (const auto& c : sigs) {
        auto r = parse_signature(c.text);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
    // Windows line ends must be accepted. The result "y z" shows that the carriage return is
    // dropped while the space inside the comment stays.
    auto crlf =
        parse_signature(b64("untrusted comment: x\r\n" + sig74 + "\r\ntrusted comment: y z\r\n" + g64 + "\r\n"));
    ASSERT_TRUE(crlf) << crlf.error();
    EXPECT_EQ(crlf->trusted_comment, "y z");
}
